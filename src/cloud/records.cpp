#include "cloud/records.hpp"

#include "base/json_fields.hpp"

namespace taliro::cloud {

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
