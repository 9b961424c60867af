#include "commands/history.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/ascii.hpp"
#include "commands/history_entry.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

// An id is also a file name, so it may only hold ASCII letters, digits, '-' and '_'.
bool is_valid_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return is_ascii_alphanumeric(c) || c == '-' || c == '_';
    });
}

Result<fs::path> history_dir(const AppContext& context) {
    auto dir = context.paths.app_data_dir();
    if (!dir)
        return fail(ErrorKind::ConfigError, "Failed to get app data directory: " + dir.error());
    return *dir / "history";
}

tl::unexpected<TaliroError> invalid_id() {
    return fail(ErrorKind::ValidationError, "Invalid history entry ID format");
}

}  // namespace

CommandResult list_history(AppContext& context) {
    const auto dir = history_dir(context);
    if (!dir) return tl::unexpected(dir.error());

    std::vector<HistoryEntry> entries;
    std::error_code ec;
    // An absent or unlistable directory, and any unreadable file in it, simply lists nothing.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        const auto text = taliro::read_text_file(path);
        if (!text) continue;
        const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (auto entry = history_entry_from_json(json)) entries.push_back(std::move(*entry));
    }
    // Ids start with their creation time, so descending byte order lists the newest first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });

    Value result = Value::array();
    for (const auto& entry : entries) result.push_back(to_value(entry));
    return result;
}

CommandResult save_history_entry(const SaveHistoryEntryArgs& args, AppContext& context) {
    const HistoryEntry& entry = args.entry;
    if (!is_valid_id(entry.id)) return invalid_id();
    const auto dir = history_dir(context);
    if (!dir) return tl::unexpected(dir.error());

    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec)
        return fail(ErrorKind::DirectoryError,
                    "Failed to create history directory: " + ec.message());

    const std::string bytes = to_json_text(to_value(entry));
    // Saves of one entry share its temporary file, so they take turns.
    static std::mutex saving;
    std::lock_guard lock(saving);
    if (auto written = replace_file(*dir / (entry.id + ".json"), bytes); !written)
        return fail(ErrorKind::FileWriteError,
                    "Failed to write history entry: " + written.error().message());
    return Value(nullptr);
}

CommandResult delete_history_entry(const DeleteHistoryEntryArgs& args, AppContext& context) {
    const auto& id = args.id;
    if (!is_valid_id(id)) return invalid_id();
    const auto dir = history_dir(context);
    if (!dir) return tl::unexpected(dir.error());

    const fs::path path = *dir / (id + ".json");
    // Deleting an absent entry is a success.
    if (!exists_following_links(path)) return Value(nullptr);
    // Only a file is an entry: a directory of that name is refused, never removed.
    if (auto removed = remove_file(path); !removed)
        return fail(ErrorKind::DeleteError,
                    "Failed to delete history entry: " + removed.error().message());
    return Value(nullptr);
}

}  // namespace taliro::commands
