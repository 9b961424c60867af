#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace taliro {

// A bounded excerpt of a long text for an error message: the whole text when it has at most
// `max_bytes` bytes, otherwise its first `max_bytes` bytes, cut back to a UTF-8 character
// boundary, followed by "…".
std::string text_preview(std::string_view text, std::size_t max_bytes);

}  // namespace taliro
