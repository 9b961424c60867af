#include "commands/history.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/try.hpp"
#include "commands/history_entry.hpp"
#include "commands/history_files.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace fs = std::filesystem;

Result<std::vector<HistoryEntry>> list_history(AppContext& context) {
    TALIRO_TRY(const auto dir, history_dir(context));

    std::vector<HistoryEntry> entries;
    std::error_code ec;
    // An absent or unlistable directory, and any unreadable file in it, simply lists nothing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        const auto text = taliro::read_text_file(path);
        if (!text) continue;
        const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (auto entry = history_entry_from_json(json)) {
            entry->segments.reset();
            entries.push_back(std::move(*entry));
        }
    }
    // Ids start with their creation time, so descending byte order lists the newest first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
    return entries;
}

Result<NoResult> save_history_entry(const SaveHistoryEntryArgs& args, AppContext& context) {
    const HistoryEntry& entry = args.entry;
    if (!is_valid_history_id(entry.id)) return invalid_history_id();
    TALIRO_TRY(const auto dir, history_dir(context));

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(ErrorKind::DirectoryError,
                    "Failed to create history directory: " + ec.message());

    const std::string bytes = to_json_text(to_value(entry));
    // Saves of one entry share its temporary file, so they take turns.
    static std::mutex saving;
    std::lock_guard lock(saving);
    if (auto written = replace_file(dir / (entry.id + ".json"), bytes); !written)
        return fail(ErrorKind::FileWriteError,
                    "Failed to write history entry: " + written.error().message());
    return nullptr;
}

Result<NoResult> delete_history_entry(const DeleteHistoryEntryArgs& args, AppContext& context) {
    TALIRO_TRY(const fs::path path, listed_entry_file(context, args.id));
    // Deleting an absent entry is a success.
    if (!exists_following_links(path)) return nullptr;
    // Only a file is an entry: a directory of that name is refused, never removed.
    if (auto removed = remove_file(path); !removed)
        return fail(ErrorKind::DeleteError,
                    "Failed to delete history entry: " + removed.error().message());
    return nullptr;
}

}  // namespace taliro::commands
