#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/wire.hpp"

namespace taliro::cloud {

// The answers of the cloud account API. Each decodes from the answer's JSON, where unknown
// fields are ignored and every field below is required; a decoding error names the field but
// never quotes a value.

// POST /api/register.
struct RegisterResponse {
    std::string install_id;
    std::string litellm_key;
    std::string proxy_base_url;
    std::string default_model;

    static tl::expected<RegisterResponse, std::string> from_json(const nlohmann::json& json);
};

// GET /api/me: the account state, handed to the page unchanged.
struct MeResponse {
    std::string install_id;
    double spend_display_eur = 0;
    double max_display_eur = 0;
    double balance_display_eur = 0;
    std::string currency;
    double markup_multiplier = 0;
    std::string default_model;
    bool low_balance = false;
    bool out_of_credit = false;
    // Where the service's model proxy answers now, when the service says so (the local service
    // does: its port may change between runs). Optional and not handed to the page.
    std::optional<std::string> proxy_base_url;

    static constexpr auto kWire =
        wire_record("MeResponse", field("install_id", &MeResponse::install_id),
                    field("spend_display_eur", &MeResponse::spend_display_eur),
                    field("max_display_eur", &MeResponse::max_display_eur),
                    field("balance_display_eur", &MeResponse::balance_display_eur),
                    field("currency", &MeResponse::currency),
                    field("markup_multiplier", &MeResponse::markup_multiplier),
                    field("default_model", &MeResponse::default_model),
                    field("low_balance", &MeResponse::low_balance),
                    field("out_of_credit", &MeResponse::out_of_credit));

    static tl::expected<MeResponse, std::string> from_json(const nlohmann::json& json);
};

// POST /api/checkout/topup.
struct CheckoutResponse {
    std::string checkout_url;
    std::string session_id;

    static constexpr auto kWire =
        wire_record("CheckoutResponse", field("checkout_url", &CheckoutResponse::checkout_url),
                    field("session_id", &CheckoutResponse::session_id));

    static tl::expected<CheckoutResponse, std::string> from_json(const nlohmann::json& json);
};

// GET /api/portal.
struct PortalResponse {
    std::string portal_url;

    static constexpr auto kWire =
        wire_record("PortalResponse", field("portal_url", &PortalResponse::portal_url));

    static tl::expected<PortalResponse, std::string> from_json(const nlohmann::json& json);
};

}  // namespace taliro::cloud
