/*
 * Answers the page's requests for a slice of the history, a search in it, or one whole entry.
 * Lists and searches check their arguments first, then go through the HistoryBrowser in the
 * context, which is handed a callable that opens the index. A single entry bypasses the index and
 * is read from its own file.
 */
#include "commands/history_browse.hpp"

#include <filesystem>

#include "base/try.hpp"
#include "commands/history_files.hpp"
#include "modules/history/search_text.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 200;
// Inclusive: a query of exactly 500 characters is accepted, one of 501 is refused.
constexpr std::size_t kMaxQueryCharacters = 500;

// Fills in what the request left out and bounds the page size. With no arguments the range is
// offset 0, limit 50; a limit of 200 passes, while 0 and 201 are refused rather than clamped. The
// offset has no upper bound here.
Result<PageRange> page_range(std::optional<std::uint32_t> offset,
                             std::optional<std::uint32_t> limit) {
    const auto size = limit.value_or(kDefaultPageSize);
    if (size == 0 || size > kMaxPageSize)
        return fail(ErrorKind::ValidationError, "Page size must be between 1 and 200");
    return PageRange{.offset = offset.value_or(0), .limit = size};
}

// The index lives in the cache directory; where there is none, or it cannot be used, an index
// in memory serves, made afresh from the files.
HistoryBrowser::OpenIndex opener(const AppContext& context, fs::path dir) {
    // The context is captured by reference and must outlive the callable; the directory is the
    // callable's own copy.
    return [&context, dir = std::move(dir)] {
        if (const auto cache = context.paths.cache_dir()) {
            std::error_code ec;
            // An error here, or an index that fails to open, falls through to the one in memory,
            // so a broken cache costs speed and not the history.
            fs::create_directories(*cache, ec);
            if (!ec)
                if (auto index = HistoryIndex::open(*cache / "history-index.sqlite3", dir))
                    return index;
        }
        return HistoryIndex::open(":memory:", dir);
    };
}

// The page of a call that failed to read the index, as the command answers it.
template <typename Item>
Result<ListPage<Item>> read_or_fail(tl::expected<ListPage<Item>, std::string> page) {
    // Turns the browser's plain error text into a command error, so that both callers can pass it
    // on with TALIRO_TRY.
    if (!page) return fail(ErrorKind::FileReadError, "Failed to read history: " + page.error());
    return std::move(*page);
}

}  // namespace

Result<SessionPage> list_history_page(const ListHistoryPageArgs& args, AppContext& context) {
    TALIRO_TRY(const auto range, page_range(args.offset, args.limit));
    TALIRO_TRY(const auto dir, history_dir(context));
    TALIRO_TRY(auto page, read_or_fail(context.history.list(range, dir, opener(context, dir))));
    return SessionPage{
        .total = page.total, .sessions = std::move(page.items), .indexing = page.indexing};
}

Result<SearchPage> search_history(const SearchHistoryArgs& args, AppContext& context) {
    if (character_count(args.query) > kMaxQueryCharacters)
        return fail(ErrorKind::ValidationError, "Search text is too long");
    // Checked before the query's words, so a bad page size is an error even when the query is
    // blank.
    TALIRO_TRY(const auto range, page_range(args.offset, args.limit));
    // Text without a single word matches nothing, and is no error.
    if (typed_words(args.query).empty()) return SearchPage{};
    TALIRO_TRY(const auto dir, history_dir(context));
    TALIRO_TRY(auto page,
               read_or_fail(context.history.search(args.query, range, opener(context, dir))));
    return SearchPage{.total = page.total,
                      .total_is_lower_bound = page.total_is_lower_bound,
                      .sessions = std::move(page.items),
                      .indexing = page.indexing};
}

Result<HistoryEntry> get_history_entry(const GetHistoryEntryArgs& args, AppContext& context) {
    TALIRO_TRY(const fs::path path, listed_entry_file(context, args.id));
    const auto text = taliro::read_text_file(path);
    if (!text) {
        // A missing file gets its own error kind, with the path as its message, so the caller can
        // tell an entry that is gone from one that cannot be read.
        if (text.error() == std::errc::no_such_file_or_directory)
            return fail(ErrorKind::FileNotFound, path.string());
        return fail(ErrorKind::FileReadError,
                    "Failed to read history entry: " + text.error().message());
    }
    // With exceptions off, malformed JSON yields a discarded value instead of throwing, and the
    // conversion is left to judge it.
    const auto entry =
        history_entry_from_json(nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false));
    if (!entry)
        return fail(ErrorKind::ParseError, "Failed to read history entry: " + entry.error());
    return *entry;
}

}  // namespace taliro::commands
