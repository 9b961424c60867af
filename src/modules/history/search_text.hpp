#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wire.hpp"

namespace taliro {

// The full-text query for what the user typed: every word must match, the last also as the
// start of a longer word. Each word is quoted, so the index's own syntax (quotes, "*", "-",
// NEAR, AND, OR, NOT, parentheses) is searched as plain text. Empty when there is no word.
std::string full_text_query(std::string_view typed);
// The words of what the user typed, as full_text_query quotes them.
std::vector<std::string_view> typed_words(std::string_view typed);

// The number of characters (Unicode code points) of UTF-8 text.
std::size_t character_count(std::string_view text);

// The first 80 characters of a report, followed by "…" when it is longer.
std::string report_preview(std::string_view report);

// The bytes that mark where a match starts and ends in an excerpt made by the index; they are
// kept out of indexed text so that they mark nothing else.
inline constexpr char kMatchStart = '\x01';
inline constexpr char kMatchEnd = '\x02';

// `text` with the two match marks replaced by spaces, ready to be indexed.
std::string without_match_marks(std::string_view text);

// An excerpt as the page shows it: plain text, and where the matches lie in it as
// [start, end) pairs of UTF-16 code units.
struct Excerpt {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;

    static constexpr auto kWire =
        wire_record("Excerpt", field("text", &Excerpt::text), field("ranges", &Excerpt::ranges));
};

// Reads an excerpt whose matches are enclosed in kMatchStart and kMatchEnd.
Excerpt excerpt_from_marked(std::string_view marked);

}  // namespace taliro
