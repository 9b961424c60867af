/*
 * Sends the account requests of the cloud API and turns each answer into a typed record or a
 * TaliroError. The public operations only build a request and a label; call sends it, and
 * parse_json checks the status and decodes the body. The label runs through the whole path and
 * ends up in the error messages, so it tells which operation failed.
 */
#include "cloud/client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/try.hpp"
#include "cloud/endpoints.hpp"

namespace taliro::cloud {
namespace {

constexpr std::string_view kProvider = "TaliroCloud";

}  // namespace

namespace detail {

// The status is checked before any decoding, so an error page that isn't JSON is reported with its
// status and not as a parse error.
Result<std::string> success_body(std::string_view label, const HttpResponse& response) {
    std::string body = response.text;
    if (!response.is_success())
        return tl::unexpected(
            api_error(std::string(kProvider), response.status, fmt::format("{}: {}", label, body)));
    return body;
}

// The label is compared as text with the one register_installation passes; changing only one of
// them would put the new key into the message.
TaliroError parse_error(std::string_view label, std::string_view error, std::string_view body) {
    // The registration answer carries the new key, so its body never goes into a message.
    if (label == "register")
        return TaliroError(ErrorKind::ParseError,
                           fmt::format("cloud {} response parse error: {}", label, error));
    return TaliroError(
        ErrorKind::ParseError,
        fmt::format("cloud {} response parse error: {}. Body: {}", label, error, body));
}

}  // namespace detail

Result<CloudClient> CloudClient::create(std::string api_base,
                                        std::chrono::milliseconds time_limit) {
    auto http = HttpClient::create(time_limit);
    if (!http) return fail(ErrorKind::NetworkError, "HTTP client error: " + http.error());
    return CloudClient(std::move(*http), std::move(api_base));
}

Result<CloudClient> CloudClient::for_account(CloudContext& cloud) {
    // A failure to find the base address is returned unchanged, before an HTTP client is built.
    TALIRO_TRY(auto base, account_api_base(cloud));
    return create(std::move(base), cloud.time_limits.account);
}

// Only a request that got no response fails here through from_http_error; a failure status still
// counts as a response and is handled in parse_json.
template <typename Record>
Result<Record> CloudClient::call(std::string_view label, HttpRequest request) {
    auto response = m_http.send(request);
    if (!response) return tl::unexpected(from_http_error(std::move(response.error().text)));
    return parse_json<Record>(label, *response);
}

// The path is appended to the base as is, so a base ending in a slash would give a double slash.
Result<MeResponse> CloudClient::me(std::string_view key) {
    return call<MeResponse>("me", {.method = HttpMethod::Get,
                                   .url = m_api_base + "/api/me",
                                   .bearer_token = std::string(key)});
}

Result<RegisterResponse> CloudClient::register_installation() {
    return call<RegisterResponse>(
        "register",
        {.method = HttpMethod::Post, .url = m_api_base + "/api/register", .body = JsonBody{"{}"}});
}

Result<PortalResponse> CloudClient::portal(std::string_view key) {
    return call<PortalResponse>("portal", {.method = HttpMethod::Get,
                                           .url = m_api_base + "/api/portal",
                                           .bearer_token = std::string(key)});
}

Result<CheckoutResponse> CloudClient::create_topup(std::string_view key, std::uint32_t pack) {
    // The pack number goes into the query unchecked, so pack 2 ends the address with "?pack=2".
    return call<CheckoutResponse>(
        "checkout/topup", {.method = HttpMethod::Post,
                           .url = fmt::format("{}/api/checkout/topup?pack={}", m_api_base, pack),
                           .bearer_token = std::string(key)});
}

}  // namespace taliro::cloud
