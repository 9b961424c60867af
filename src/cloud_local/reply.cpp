/*
 * Builds the service's JSON and HTML answers and gives errors one common shape. Both error
 * builders take the error type from the status through error_kind and pass their body to
 * json_reply. They differ in where the code comes from: the status table or the caller.
 */
#include "cloud_local/reply.hpp"

namespace taliro::cloud_local {
namespace {

// What OpenAI-compatible clients read besides the message: the kind of failure, and a stable code
// where the status alone tells it.
struct ErrorKind {
    int status;
    std::string_view type;
    std::string_view code;  // empty: none
};

constexpr ErrorKind kErrorKinds[] = {
    {401, "authentication_error", "invalid_api_key"},
    {402, "insufficient_credit", "insufficient_credit"},
    {404, "invalid_request_error", "unknown_url"},
    {413, "invalid_request_error", "request_too_large"},
    {414, "invalid_request_error", "uri_too_long"},
    {502, "upstream_error", ""},
};

ErrorKind error_kind(int status) {
    for (const ErrorKind& kind : kErrorKinds)
        if (kind.status == status) return kind;
    // Statuses outside the table fall back by range: 403 gives invalid_request_error and 500 gives
    // server_error, both without a code.
    return {status, status < 500 ? "invalid_request_error" : "server_error", ""};
}

nlohmann::json code_or_null(std::string_view code) {
    // A default-constructed json is null, so clients see null rather than an empty string.
    return code.empty() ? nlohmann::json() : nlohmann::json(code);
}

}  // namespace

Reply json_reply(const nlohmann::json& body, int status) {
    // Invalid UTF-8 from a client is replaced rather than allowed to throw.
    return Reply{status, "application/json",
                 body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Reply html_reply(std::string body, int status) {
    return Reply{status, "text/html; charset=utf-8", std::move(body)};
}

Reply error_reply(int status, std::string_view message) {
    const ErrorKind kind = error_kind(status);
    // Nested pairs that start with a string become JSON objects. The param key is kept as null so
    // both kinds of error have the same keys.
    return json_reply({{"error",
                        {{"message", message},
                         {"type", kind.type},
                         {"param", nullptr},
                         {"code", code_or_null(kind.code)}}}},
                      status);
}

// The code is the caller's even when the table has one for this status; an empty one becomes null.
Reply parameter_error_reply(int status, std::string_view message, std::string_view param,
                            std::string_view code) {
    return json_reply({{"error",
                        {{"message", message},
                         {"type", error_kind(status).type},
                         {"param", param},
                         {"code", code_or_null(code)}}}},
                      status);
}

}  // namespace taliro::cloud_local
