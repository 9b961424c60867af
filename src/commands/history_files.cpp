/*
 * Locates the history directory and the entry files in it, and holds the strict check for ids
 * beside the looser one for names taken from the listing.
 */
#include "commands/history_files.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/try.hpp"

namespace taliro::commands {

bool is_valid_history_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return is_ascii_alphanumeric(c) || c == '-' || c == '_';
    });
}

tl::unexpected<TaliroError> invalid_history_id() {
    return fail(ErrorKind::ValidationError, "Invalid history entry ID format");
}

Result<std::filesystem::path> history_dir(const AppContext& context) {
    auto dir = context.paths.app_data_dir();
    if (!dir)
        return fail(ErrorKind::ConfigError, "Failed to get app data directory: " + dir.error());
    return *dir / "history";
}

Result<std::filesystem::path> listed_entry_file(const AppContext& context, std::string_view name) {
    // A '/' would make the join below reach into another directory, and a leading one would
    // replace `dir` altogether. A name such as `a (copy)` passes here, though is_valid_history_id
    // refuses it, and gives `a (copy).json`.
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find('/') == name.npos && name.find('\0') == name.npos;
    if (!plain) return invalid_history_id();
    TALIRO_TRY(const auto dir, history_dir(context));
    return dir / (std::string(name) + ".json");
}

}  // namespace taliro::commands
