#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

// Which rows of a query `excerpt(table, window)` makes excerpts for, the window bound as a
// pointer of type kExcerptWindowType: it counts the rows it is called for, in the order the query
// answers them, and answers NULL outside [first, first + count). One pass over the matches thus
// both counts them and makes the page's excerpts.
struct ExcerptWindow {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t seen = 0;
};
inline constexpr const char* kExcerptWindowType = "ExcerptWindow";

// Registers the full-text auxiliary function `excerpt(table[, window])` on a connection: the piece
// of a matching row's text around its first match, sixteen words long, with "…" where text was cut
// off and each match enclosed in kMatchStart and kMatchEnd (search_text.hpp). It reads a row's
// text only as far as the piece reaches, so its cost does not grow with the text's length
// beyond the first match. The text comes from the column holding the most of the query's words,
// in ties the transcript, then the summary, then the style name.
tl::expected<void, std::string> add_match_excerpt_function(sqlite3* db);

}  // namespace taliro
