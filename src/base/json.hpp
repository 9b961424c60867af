#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace taliro {

// Records (results, event payloads) keep their members in declaration order.
using OrderedJson = nlohmann::ordered_json;

// Compact JSON text. Invalid UTF-8 inside strings is replaced rather than thrown on, so turning
// a value into text never fails.
template <typename Json>
std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace taliro
