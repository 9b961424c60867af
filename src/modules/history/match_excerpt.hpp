#pragma once

#include <sqlite3.h>

#include <string>

#include <tl/expected.hpp>

namespace taliro {

// Registers the full-text auxiliary function `excerpt(table)` on a connection: the piece of a
// matching row's text around its first match, sixteen words long, with "…" where text was cut
// off and each match enclosed in kMatchStart and kMatchEnd (search_text.hpp). It reads a row's
// text only as far as the piece reaches, so its cost does not grow with the text's length
// beyond the first match. The text comes from the column holding the most of the query's words,
// in ties the transcript, then the summary, then the style name.
tl::expected<void, std::string> add_match_excerpt_function(sqlite3* db);

}  // namespace taliro
