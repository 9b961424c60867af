/*
 * Shortens text to a byte limit that excludes the three-byte ellipsis, so limit 10 can give 13
 * bytes.
 */
#include "base/text_preview.hpp"

#include "base/utf8.hpp"

namespace taliro {

std::string text_preview(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::string preview(text.substr(0, utf8_boundary_at_or_below(text, max_bytes)));
    preview += "…";
    return preview;
}

}  // namespace taliro
