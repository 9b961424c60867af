/*
 * Words what the service says about an upstream: the 502 reply for a failed call, and the name of
 * the model that served a request. Both functions work from their arguments alone.
 */
#include "cloud_local/forwarding.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace taliro::cloud_local {
namespace {

// The error message of an upstream's answer, or the start of its body.
std::string upstream_message(const std::string& body) {
    constexpr std::size_t kPreview = 300;
    // With exceptions turned off, a body that is not JSON gives a discarded value. That is no
    // object, so the body's own text is used.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error")) {
        const auto& error = parsed["error"];
        // Accepts both {"error": {"message": "x"}} and {"error": "x"}. Any other form of error
        // falls through to the preview.
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            return error["message"].get<std::string>();
        if (error.is_string()) return error.get<std::string>();
    }
    return body.size() > kPreview ? body.substr(0, kPreview) + "…" : body;
}

}  // namespace

Reply forwarded_failure(std::string_view what, const Upstream& upstream, std::string_view path,
                        const tl::expected<UpstreamAnswer, std::string>& answer) {
    const std::string url = upstream_url(upstream, path);
    // An empty result means no answer came. Otherwise the status is reported unchecked, so callers
    // must pass answers they already hold to be failures.
    if (!answer)
        return error_reply(502, fmt::format("The {} upstream at {} could not be reached: {}", what,
                                            url, answer.error()));
    return error_reply(502, fmt::format("The {} upstream at {} answered with status {}: {}", what,
                                        url, answer->status, upstream_message(answer->body)));
}

std::string served_by(const std::optional<Upstream>& upstream, std::string_view requested_model,
                      std::string_view built_in) {
    if (!upstream) return std::string(built_in);
    return fmt::format("{} at {}", upstream->model.value_or(std::string(requested_model)),
                       upstream->base_url);
}

}  // namespace taliro::cloud_local
