#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/sse_events.hpp"

namespace taliro::cloud_local {

// One server-sent event: "data: " and the JSON text, ended by a blank line.
std::string sse_event(const nlohmann::json& data);
inline constexpr std::string_view kSseDone = "data: [DONE]\n\n";

// The characters of answer an event of a streamed chat carries: the content and reasoning of
// each choice's delta. Comments, the end marker and anything unreadable carry none.
std::size_t answer_characters_of_event(std::string_view event);

}  // namespace taliro::cloud_local
