#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_reader.hpp"
#include "base/try.hpp"
#include "cloud/records.hpp"
#include "error/taliro_error.hpp"
#include "handler/cloud_context.hpp"
#include "platform/http_client.hpp"

namespace taliro::cloud {

// The HTTP client of the cloud account API. Built afresh for every registration run and every
// command; each request has `time_limit` in total.
class CloudClient {
  public:
    // Fails with NetworkError "HTTP client error: ..." when no HTTP client can be built.
    static Result<CloudClient> create(
        std::string api_base, std::chrono::milliseconds time_limit = CloudTimeLimits{}.account);
    // A client of the account API this application uses now (see account_api_base).
    static Result<CloudClient> for_account(CloudContext& cloud);

    // GET /api/me with the key.
    Result<MeResponse> me(std::string_view key);
    // POST /api/register with the body {} and no key; nothing of the installation is sent.
    Result<RegisterResponse> register_installation();
    // GET /api/portal with the key.
    Result<PortalResponse> portal(std::string_view key);
    // POST /api/checkout/topup?pack=<pack> with the key and no body.
    Result<CheckoutResponse> create_topup(std::string_view key, std::uint32_t pack);

  private:
    CloudClient(HttpClient http, std::string api_base)
        : m_http(std::move(http)), m_api_base(std::move(api_base)) {}

    template <typename Record>
    Result<Record> call(std::string_view label, HttpRequest request);

    HttpClient m_http;
    std::string m_api_base;
};

namespace detail {
// A failure status becomes ApiError "TaliroCloud" with "<label>: <body>"; otherwise the body.
Result<std::string> success_body(std::string_view label, const HttpResponse& response);
TaliroError parse_error(std::string_view label, std::string_view error, std::string_view body);
}  // namespace detail

// Decodes one cloud API answer into the record the operation `label` expects. A body that
// cannot be read counts as empty.
template <typename Record>
Result<Record> parse_json(std::string_view label, const HttpResponse& response) {
    TALIRO_TRY(auto body, detail::success_body(label, response));
    auto record = read_json(body).and_then(
        [](const nlohmann::json& json) { return Record::from_json(json); });
    if (!record) return tl::unexpected(detail::parse_error(label, record.error(), body));
    return std::move(*record);
}

}  // namespace taliro::cloud
