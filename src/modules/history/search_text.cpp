#include "modules/history/search_text.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace taliro {
namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// UTF-16 code units of a character that starts with this byte: four-byte sequences lie beyond
// the basic plane and take a surrogate pair.
std::size_t utf16_units_of_lead(char c) {
    return (static_cast<unsigned char>(c) & 0xF8) == 0xF0 ? 2 : 1;
}

}  // namespace

std::vector<std::string_view> typed_words(std::string_view typed) {
    // ASCII letters and digits, and every non-ASCII byte, make up words; the index's tokenizer
    // splits the non-ASCII punctuation that remains inside a quoted word on its own.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= typed.size(); ++i) {
        const bool in_word = i < typed.size() && (is_ascii_alphanumeric(typed[i]) ||
                                                  static_cast<unsigned char>(typed[i]) >= 0x80);
        if (in_word) continue;
        if (i > start) words.push_back(typed.substr(start, i - start));
        start = i + 1;
    }
    return words;
}

std::string full_text_query(std::string_view typed) {
    std::string query;
    for (const auto word : typed_words(typed)) {
        if (!query.empty()) query += ' ';
        query += '"';
        query += word;
        query += '"';
    }
    if (!query.empty()) query += " *";
    return query;
}

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation_byte(c); }));
}

std::string report_preview(std::string_view report) {
    constexpr std::size_t kPreviewCharacters = 80;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (is_continuation_byte(report[i])) continue;
        if (characters++ == kPreviewCharacters) return std::string(report.substr(0, i)) + "…";
    }
    return std::string(report);
}

std::string without_match_marks(std::string_view text) {
    std::string clean(text);
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == kMatchStart || c == kMatchEnd; }, ' ');
    return clean;
}

Excerpt excerpt_from_marked(std::string_view marked) {
    Excerpt excerpt;
    std::size_t units = 0;
    std::size_t match_start = 0;
    for (const char c : marked) {
        if (c == kMatchStart) {
            match_start = units;
        } else if (c == kMatchEnd) {
            excerpt.ranges.emplace_back(match_start, units);
        } else {
            excerpt.text += c;
            if (!is_continuation_byte(c)) units += utf16_units_of_lead(c);
        }
    }
    return excerpt;
}

}  // namespace taliro
