#include "cloud_local/request_json.hpp"

#include <fmt/format.h>

namespace taliro::cloud_local {

tl::expected<nlohmann::json, std::string> parse_request_json(std::string_view body) {
    using nlohmann::json;
    // The parser itself keeps its levels on the heap; the callback stops keeping values once the
    // body has gone too deep, so no deep value is ever built.
    bool too_deep = false;
    const auto within_depth = [&](int depth, json::parse_event_t event, json&) {
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= kMaxRequestDepth) too_deep = true;
        return !too_deep;
    };
    auto parsed = json::parse(body, within_depth, false);
    if (too_deep)
        return tl::unexpected(
            fmt::format("the body is nested more than {} levels deep", kMaxRequestDepth));
    if (parsed.is_discarded()) return tl::unexpected(std::string("the body is not valid JSON"));
    return parsed;
}

}  // namespace taliro::cloud_local
