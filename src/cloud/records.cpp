/*
 * Decodes the account API's JSON answers by passing a table of fields to read_fields. Three
 * records reuse the kWire table of their wire form, so a field added there also becomes required
 * in the service's answer.
 */
#include "cloud/records.hpp"

#include <tuple>

#include "base/json_fields.hpp"

namespace taliro::cloud {
namespace {

// RegisterResponse has no kWire, so its table stands here.
constexpr std::tuple kRegisterFields{
    field("install_id", &RegisterResponse::install_id),
    field("litellm_key", &RegisterResponse::litellm_key),
    field("proxy_base_url", &RegisterResponse::proxy_base_url),
    field("default_model", &RegisterResponse::default_model),
};

}  // namespace

tl::expected<RegisterResponse, std::string> RegisterResponse::from_json(
    const nlohmann::json& json) {
    return read_fields(json, kRegisterFields);
}

tl::expected<MeResponse, std::string> MeResponse::from_json(const nlohmann::json& json) {
    auto me = read_fields(json, MeResponse::kWire.fields);
    if (!me) return me;
    // Read apart from the table because it is optional: when it is absent, null or not a string,
    // the member stays empty and decoding still succeeds.
    if (const auto proxy = json.find("proxy_base_url"); proxy != json.end() && proxy->is_string())
        me->proxy_base_url = proxy->get<std::string>();
    return me;
}

tl::expected<CheckoutResponse, std::string> CheckoutResponse::from_json(
    const nlohmann::json& json) {
    return read_fields(json, CheckoutResponse::kWire.fields);
}

tl::expected<PortalResponse, std::string> PortalResponse::from_json(const nlohmann::json& json) {
    return read_fields(json, PortalResponse::kWire.fields);
}

}  // namespace taliro::cloud
