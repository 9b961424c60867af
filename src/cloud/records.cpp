#include "cloud/records.hpp"

#include <tuple>

#include "base/json_fields.hpp"

namespace taliro::cloud {
namespace {

constexpr std::tuple kRegisterFields{
    json_field("install_id", &RegisterResponse::install_id),
    json_field("litellm_key", &RegisterResponse::litellm_key),
    json_field("proxy_base_url", &RegisterResponse::proxy_base_url),
    json_field("default_model", &RegisterResponse::default_model),
};

constexpr std::tuple kMeFields{
    json_field("install_id", &MeResponse::install_id),
    json_field("spend_display_eur", &MeResponse::spend_display_eur),
    json_field("max_display_eur", &MeResponse::max_display_eur),
    json_field("balance_display_eur", &MeResponse::balance_display_eur),
    json_field("currency", &MeResponse::currency),
    json_field("markup_multiplier", &MeResponse::markup_multiplier),
    json_field("default_model", &MeResponse::default_model),
    json_field("low_balance", &MeResponse::low_balance),
    json_field("out_of_credit", &MeResponse::out_of_credit),
};

constexpr std::tuple kCheckoutFields{
    json_field("checkout_url", &CheckoutResponse::checkout_url),
    json_field("session_id", &CheckoutResponse::session_id),
};

constexpr std::tuple kPortalFields{json_field("portal_url", &PortalResponse::portal_url)};

}  // namespace

tl::expected<RegisterResponse, std::string> RegisterResponse::from_json(
    const nlohmann::json& json) {
    return read_fields(json, kRegisterFields);
}

tl::expected<MeResponse, std::string> MeResponse::from_json(const nlohmann::json& json) {
    auto me = read_fields(json, kMeFields);
    if (!me) return me;
    if (const auto proxy = json.find("proxy_base_url"); proxy != json.end() && proxy->is_string())
        me->proxy_base_url = proxy->get<std::string>();
    return me;
}

Value MeResponse::to_value() const {
    return write_fields(*this, kMeFields);
}

tl::expected<CheckoutResponse, std::string> CheckoutResponse::from_json(
    const nlohmann::json& json) {
    return read_fields(json, kCheckoutFields);
}

Value CheckoutResponse::to_value() const {
    return write_fields(*this, kCheckoutFields);
}

tl::expected<PortalResponse, std::string> PortalResponse::from_json(const nlohmann::json& json) {
    return read_fields(json, kPortalFields);
}

Value PortalResponse::to_value() const {
    return write_fields(*this, kPortalFields);
}

}  // namespace taliro::cloud
