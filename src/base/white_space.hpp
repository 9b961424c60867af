#pragma once

#include <string_view>

namespace taliro {

// The text without white space at either end. White space is every character of Unicode's
// White_Space property (ASCII blanks and line breaks, no-break and typographic spaces, line and
// paragraph separators), so texts from outside services trim the way their authors expect.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or white space only.
inline bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

}  // namespace taliro
