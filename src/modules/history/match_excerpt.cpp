/*
 * Makes the marked piece of text shown for a search match, as an FTS5 auxiliary function run on
 * the rows of a query. excerpt counts the row against the optional window, picks a column by the
 * phrases it holds and turns the matches there into word numbers. It then has that column
 * tokenized again, take_word passing the tokens to an ExcerptWriter, which copies text only at
 * match edges and stops the tokenizer once the piece is full. finish adds the text still owed, a
 * closing mark and the ellipsis.
 */
#include "modules/history/match_excerpt.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "modules/history/search_text.hpp"

namespace taliro {
namespace {

constexpr int kExcerptWords = 16;
// Words shown before the first match, so that it is read in its sentence.
constexpr int kWordsBefore = 3;
// Which column gives the excerpt when several hold as many of the query's words: transcript,
// summary, style name (the index's columns 1, 2 and 0).
constexpr std::array<int, 3> kColumnPreference = {1, 2, 0};

// Where matches start and end, by word number within the column.
struct MatchBounds {
    std::vector<int> starts;
    std::vector<int> ends;  // the number of the last word of each match
};

// Walks the words of the chosen column, copying the excerpt's text as it goes.
struct ExcerptWriter {
    std::string_view text;
    const MatchBounds* bounds;
    int first_word = 0;
    std::string out;
    std::size_t copied = 0;  // bytes of `text` already in `out`
    int word = 0;
    // Matches begun and not yet ended. Marks are written only when this leaves 0 or returns to it,
    // so overlapping matches share one pair: for words 4–5 and 5–6 it is 1 after word 4, still 1
    // after word 5, and 0 after word 6.
    int open_matches = 0;
    std::size_t last_end = 0;
    bool cut_off = false;

    void copy_to(std::size_t end) {
        out.append(text.substr(copied, end - copied));
        copied = end;
    }

    // One word; false once the excerpt is whole.
    bool take(std::size_t start, std::size_t end) {
        // With first_word 7, words 7 to 22 are shown and the arrival of word 23 proves that text
        // is cut off. A column ending at word 22 gets no trailing ellipsis.
        if (word == first_word + kExcerptWords) {
            cut_off = true;
            return false;
        }
        // Skips the text before the first shown word. When the piece starts at word 0, copied
        // stays 0 and punctuation ahead of that word is kept.
        if (word == first_word && first_word > 0) {
            out = "…";
            copied = start;
        }
        if (word >= first_word) {
            const auto count = [&](const std::vector<int>& at) {
                return static_cast<int>(std::count(at.begin(), at.end(), word));
            };
            if (const int opening = count(bounds->starts); opening > 0) {
                if (open_matches == 0) {
                    copy_to(start);
                    out += kMatchStart;
                }
                open_matches += opening;
            }
            if (const int closing = count(bounds->ends); closing > 0 && open_matches > 0) {
                open_matches = std::max(0, open_matches - closing);
                if (open_matches == 0) {
                    copy_to(end);
                    out += kMatchEnd;
                }
            }
            last_end = end;
        }
        ++word;
        return true;
    }

    std::string finish() {
        if (cut_off) {
            // Stops at the last shown word, dropping the separators after it. A match that runs
            // past the cut is still closed, so the marks stay paired.
            copy_to(last_end);
            if (open_matches > 0) out += kMatchEnd;
            out += "…";
        } else {
            copy_to(text.size());
            if (open_matches > 0) out += kMatchEnd;
        }
        return std::move(out);
    }
};

int take_word(void* context, int flags, const char*, int, int start, int end) {
    // A word given again in another form at the same place is no new word.
    if ((flags & FTS5_TOKEN_COLOCATED) != 0) return SQLITE_OK;
    auto* writer = static_cast<ExcerptWriter*>(context);
    return writer->take(static_cast<std::size_t>(start), static_cast<std::size_t>(end))
               ? SQLITE_OK
               : SQLITE_DONE;
}

void excerpt(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result,
             int argument_count, sqlite3_value** arguments) {
    if (argument_count > 0) {
        auto* window =
            static_cast<ExcerptWindow*>(sqlite3_value_pointer(arguments[0], kExcerptWindowType));
        if (window != nullptr) {
            // Rows are counted before any other work, including those outside the page.
            // Subtracting avoids an overflow of first + count; with first 20 and count 10, rows 20
            // to 29 get an excerpt.
            const std::size_t row = window->seen++;
            if (row < window->first || row - window->first >= window->count)
                return sqlite3_result_null(result);
        }
    }
    int instances = 0;
    if (const int rc = api->xInstCount(fts, &instances); rc != SQLITE_OK)
        return sqlite3_result_error_code(result, rc);
    const int columns = api->xColumnCount(fts);
    const int phrases = api->xPhraseCount(fts);
    // Which phrases each column holds.
    std::vector<std::vector<bool>> held(columns, std::vector<bool>(phrases, false));
    struct Instance {
        int phrase, column, word;
    };
    std::vector<Instance> found;
    for (int i = 0; i < instances; ++i) {
        Instance instance{};
        if (const int rc = api->xInst(fts, i, &instance.phrase, &instance.column, &instance.word);
            rc != SQLITE_OK)
            return sqlite3_result_error_code(result, rc);
        held[instance.column][instance.phrase] = true;
        found.push_back(instance);
    }
    int chosen = -1;
    long most = 0;
    for (const int column : kColumnPreference) {
        if (column >= columns) continue;
        // Counts distinct phrases, not matches: one phrase found five times counts 1 and loses to
        // two phrases found once each. The strict comparison below leaves ties to the earlier
        // column in kColumnPreference.
        const long holds = std::count(held[column].begin(), held[column].end(), true);
        if (holds > most) {
            most = holds;
            chosen = column;
        }
    }
    if (chosen < 0) return sqlite3_result_text(result, "", 0, SQLITE_STATIC);

    MatchBounds bounds;
    int first = -1;
    for (const auto& instance : found) {
        if (instance.column != chosen) continue;
        bounds.starts.push_back(instance.word);
        // The end is inclusive: a two-word phrase at word 9 ends at word 10. The minimum of 1
        // keeps an end from falling before its start.
        bounds.ends.push_back(instance.word + std::max(1, api->xPhraseSize(fts, instance.phrase)) -
                              1);
        if (first < 0 || instance.word < first) first = instance.word;
    }
    const char* text = nullptr;
    int length = 0;
    if (const int rc = api->xColumnText(fts, chosen, &text, &length); rc != SQLITE_OK)
        return sqlite3_result_error_code(result, rc);
    // A first match at word 10 starts the piece at word 7, one at word 2 at word 0.
    ExcerptWriter writer{
        .text = std::string_view(text == nullptr ? "" : text, static_cast<std::size_t>(length)),
        .bounds = &bounds,
        .first_word = std::max(0, first - kWordsBefore)};
    const int rc = api->xTokenize(fts, text, length, &writer, take_word);
    // SQLITE_DONE is take_word's early stop, not a failure.
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return sqlite3_result_error_code(result, rc);
    const std::string piece = writer.finish();
    sqlite3_result_text(result, piece.data(), static_cast<int>(piece.size()), SQLITE_TRANSIENT);
}

}  // namespace

// FTS5 hands out its API by writing through the bound pointer when the statement is stepped, so
// api is still null if that did not happen.
tl::expected<void, std::string> add_match_excerpt_function(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (api == nullptr ||
        api->xCreateFunction(api, "excerpt", nullptr, excerpt, nullptr) != SQLITE_OK)
        return tl::unexpected(std::string("The history index cannot make excerpts"));
    return {};
}

}  // namespace taliro
