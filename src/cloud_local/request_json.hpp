#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace taliro::cloud_local {

// Request bodies nest no deeper than this. Copying, printing and walking a JSON value recurse
// once per level, so a deeper body is refused before anything walks it.
inline constexpr std::size_t kMaxRequestDepth = 64;

// Reads a client's JSON body; the error text says what is wrong with it.
tl::expected<nlohmann::json, std::string> parse_request_json(std::string_view body);

}  // namespace taliro::cloud_local
