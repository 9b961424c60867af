#include "cloud_local/reply.hpp"

namespace taliro::cloud_local {
namespace {

std::string_view error_type(int status) {
    switch (status) {
        case 400:
            return "invalid_request_error";
        case 401:
            return "authentication_error";
        case 402:
            return "insufficient_credit";
        case 404:
            return "not_found";
        case 413:
            return "request_too_large";
        case 502:
            return "upstream_error";
        default:
            return "server_error";
    }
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
    return json_reply({{"error", {{"message", message}, {"type", error_type(status)}}}}, status);
}

Reply parameter_error_reply(int status, std::string_view message, std::string_view param,
                            std::string_view code) {
    return json_reply(
        {{"error",
          {{"message", message}, {"type", error_type(status)}, {"param", param}, {"code", code}}}},
        status);
}

}  // namespace taliro::cloud_local
