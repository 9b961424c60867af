#pragma once

#include <string>
#include <string_view>

namespace taliro {

// A-Z, a-z or 0-9; unlike std::isalnum, never depends on the locale.
constexpr bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The text with ASCII capitals made lower case; every other byte is kept as it is.
inline std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace taliro
