/*
 * Measures text by counting UTF-8 code points.
 */
#include "cloud_local/text_length.hpp"

namespace taliro::cloud_local {

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    // "€" is E2 82 AC: 82 and AC match 10xxxxxx, so it counts once.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::size_t answer_characters_of_message(const nlohmann::json& message) {
    std::size_t count = 0;
    // A missing or null field adds nothing.
    for (const char* key : {"content", "reasoning_content"})
        if (message.contains(key) && message[key].is_string())
            count += characters(message[key].get_ref<const std::string&>());
    return count;
}

}  // namespace taliro::cloud_local
