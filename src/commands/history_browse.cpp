#include "commands/history_browse.hpp"

#include <filesystem>
#include <mutex>

#include "base/try.hpp"
#include "commands/history_files.hpp"
#include "modules/history/search_text.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 200;
constexpr std::size_t kMaxQueryCharacters = 500;

Result<PageRange> page_range(std::optional<std::uint32_t> offset,
                             std::optional<std::uint32_t> limit) {
    const auto size = limit.value_or(kDefaultPageSize);
    if (size == 0 || size > kMaxPageSize)
        return fail(ErrorKind::ValidationError, "Page size must be between 1 and 200");
    return PageRange{.offset = offset.value_or(0), .limit = size};
}

// The index lives in the cache directory; where there is none, or it cannot be used, an index
// in memory serves, made afresh from the files.
Result<HistoryIndex> open_index(const AppContext& context) {
    TALIRO_TRY(const auto dir, history_dir(context));
    if (const auto cache = context.paths.cache_dir()) {
        std::error_code ec;
        fs::create_directories(*cache, ec);
        if (!ec)
            if (auto index = HistoryIndex::open(*cache / "history-index.sqlite3", dir))
                return std::move(*index);
    }
    auto index = HistoryIndex::open(":memory:", dir);
    if (!index) return fail(ErrorKind::FileReadError, "Failed to read history: " + index.error());
    return std::move(*index);
}

// Runs `read` on the process's history index, opened by the first call.
template <typename Item, typename Read>
Result<ListPage<Item>> read_index(AppContext& context, Read read) {
    std::lock_guard turn(context.history_index_turn);
    if (!context.history_index) {
        TALIRO_TRY(auto index, open_index(context));
        context.history_index.emplace(std::move(index));
    }
    auto page = read(*context.history_index);
    if (!page) return fail(ErrorKind::FileReadError, "Failed to read history: " + page.error());
    return std::move(*page);
}

}  // namespace

Result<SessionPage> list_history_page(const ListHistoryPageArgs& args, AppContext& context) {
    TALIRO_TRY(const auto range, page_range(args.offset, args.limit));
    TALIRO_TRY(auto page, read_index<SessionListing>(
                              context, [&](HistoryIndex& index) { return index.list(range); }));
    return SessionPage{.total = page.total, .sessions = std::move(page.items)};
}

Result<SearchPage> search_history(const SearchHistoryArgs& args, AppContext& context) {
    if (character_count(args.query) > kMaxQueryCharacters)
        return fail(ErrorKind::ValidationError, "Search text is too long");
    TALIRO_TRY(const auto range, page_range(args.offset, args.limit));
    const std::string query = full_text_query(args.query);
    // Text without a single word matches nothing, and is no error.
    if (query.empty()) return SearchPage{};
    TALIRO_TRY(auto page, read_index<SessionHit>(context, [&](HistoryIndex& index) {
                   return index.search(query, range);
               }));
    return SearchPage{.total = page.total,
                      .total_is_lower_bound = page.total_is_lower_bound,
                      .sessions = std::move(page.items)};
}

Result<HistoryEntry> get_history_entry(const GetHistoryEntryArgs& args, AppContext& context) {
    TALIRO_TRY(const fs::path path, listed_entry_file(context, args.id));
    const auto text = taliro::read_text_file(path);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory)
            return fail(ErrorKind::FileNotFound, path.string());
        return fail(ErrorKind::FileReadError,
                    "Failed to read history entry: " + text.error().message());
    }
    const auto entry =
        history_entry_from_json(nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false));
    if (!entry)
        return fail(ErrorKind::ParseError, "Failed to read history entry: " + entry.error());
    return *entry;
}

}  // namespace taliro::commands
