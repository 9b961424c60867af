/*
 * Writes JSON as server-sent events and counts the answer characters in events it is given.
 */
#include "cloud_local/sse.hpp"

#include "cloud_local/text_length.hpp"

namespace taliro::cloud_local {

using nlohmann::json;

std::string sse_event(const json& data) {
    // Compact output escapes line breaks, so the JSON stays on one line; invalid UTF-8 is replaced
    // instead of throwing.
    return "data: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

std::size_t answer_characters_of_event(std::string_view event) {
    std::size_t count = 0;
    while (!event.empty()) {
        // Either character ends a line; "\r\n" merely adds an empty line, which is skipped.
        const auto end = event.find_first_of("\r\n");
        const std::string_view line = event.substr(0, end);
        event = end == std::string_view::npos ? std::string_view() : event.substr(end + 1);
        if (!line.starts_with("data:")) continue;
        // With exceptions off, text such as [DONE] gives a discarded value, which is not an
        // object.
        const auto chunk = json::parse(line.substr(5), nullptr, false);
        if (!chunk.is_object() || !chunk.contains("choices") || !chunk["choices"].is_array())
            continue;
        for (const auto& choice : chunk["choices"]) {
            if (!choice.is_object() || !choice.contains("delta") || !choice["delta"].is_object())
                continue;
            count += answer_characters_of_message(choice["delta"]);
        }
    }
    return count;
}

}  // namespace taliro::cloud_local
