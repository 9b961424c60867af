#include "commands/history_files.hpp"

#include <algorithm>

#include "base/ascii.hpp"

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

}  // namespace taliro::commands
