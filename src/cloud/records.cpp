#include "cloud/records.hpp"

#include <fmt/format.h>

namespace taliro::cloud {
namespace {

// Reads required members of one object and keeps the first problem it meets.
class FieldReader {
  public:
    explicit FieldReader(const nlohmann::json& json) : m_json(json) {
        if (!json.is_object())
            m_error = "expected a JSON object, found " + std::string(json.type_name());
    }

    void read(const char* name, std::string& out) {
        if (const auto* value = find(name, "a string", &nlohmann::json::is_string))
            out = value->get<std::string>();
    }
    void read(const char* name, double& out) {
        if (const auto* value = find(name, "a number", &nlohmann::json::is_number))
            out = value->get<double>();
    }
    void read(const char* name, bool& out) {
        if (const auto* value = find(name, "a boolean", &nlohmann::json::is_boolean))
            out = value->get<bool>();
    }

    template <typename Record>
    tl::expected<Record, std::string> finish(Record record) const {
        if (!m_error.empty()) return tl::unexpected(m_error);
        return record;
    }

  private:
    const nlohmann::json* find(const char* name, const char* expected,
                               bool (nlohmann::json::*has_type)() const noexcept) {
        if (!m_error.empty()) return nullptr;
        const auto found = m_json.find(name);
        if (found == m_json.end()) {
            m_error = fmt::format("missing field `{}`", name);
            return nullptr;
        }
        if (!((*found).*has_type)()) {
            m_error = fmt::format("invalid type for field `{}`: expected {}, found {}", name,
                                  expected, found->type_name());
            return nullptr;
        }
        return &*found;
    }

    const nlohmann::json& m_json;
    std::string m_error;
};

}  // namespace

tl::expected<RegisterResponse, std::string> RegisterResponse::from_json(
    const nlohmann::json& json) {
    RegisterResponse r;
    FieldReader in(json);
    in.read("install_id", r.install_id);
    in.read("litellm_key", r.litellm_key);
    in.read("proxy_base_url", r.proxy_base_url);
    in.read("default_model", r.default_model);
    return in.finish(std::move(r));
}

tl::expected<MeResponse, std::string> MeResponse::from_json(const nlohmann::json& json) {
    MeResponse r;
    FieldReader in(json);
    in.read("install_id", r.install_id);
    in.read("spend_display_eur", r.spend_display_eur);
    in.read("max_display_eur", r.max_display_eur);
    in.read("balance_display_eur", r.balance_display_eur);
    in.read("currency", r.currency);
    in.read("markup_multiplier", r.markup_multiplier);
    in.read("default_model", r.default_model);
    in.read("low_balance", r.low_balance);
    in.read("out_of_credit", r.out_of_credit);
    return in.finish(std::move(r));
}

Value MeResponse::to_value() const {
    Value v = Value::object();
    v["install_id"] = install_id;
    v["spend_display_eur"] = spend_display_eur;
    v["max_display_eur"] = max_display_eur;
    v["balance_display_eur"] = balance_display_eur;
    v["currency"] = currency;
    v["markup_multiplier"] = markup_multiplier;
    v["default_model"] = default_model;
    v["low_balance"] = low_balance;
    v["out_of_credit"] = out_of_credit;
    return v;
}

tl::expected<CheckoutResponse, std::string> CheckoutResponse::from_json(
    const nlohmann::json& json) {
    CheckoutResponse r;
    FieldReader in(json);
    in.read("checkout_url", r.checkout_url);
    in.read("session_id", r.session_id);
    return in.finish(std::move(r));
}

Value CheckoutResponse::to_value() const {
    Value v = Value::object();
    v["checkout_url"] = checkout_url;
    v["session_id"] = session_id;
    return v;
}

tl::expected<PortalResponse, std::string> PortalResponse::from_json(const nlohmann::json& json) {
    PortalResponse r;
    FieldReader in(json);
    in.read("portal_url", r.portal_url);
    return in.finish(std::move(r));
}

Value PortalResponse::to_value() const {
    Value v = Value::object();
    v["portal_url"] = portal_url;
    return v;
}

}  // namespace taliro::cloud
