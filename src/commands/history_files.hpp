#pragma once

#include <filesystem>
#include <string_view>

#include "handler/app_context.hpp"
#include "handler/command.hpp"

namespace taliro::commands {

// An id is also a file name, so it may only hold ASCII letters, digits, '-' and '_'.
bool is_valid_history_id(std::string_view id);

// The ValidationError of an id that breaks that rule.
tl::unexpected<TaliroError> invalid_history_id();

// The history directory inside the application-data directory.
Result<std::filesystem::path> history_dir(const AppContext& context);

// The file of the entry the listing names `name` (its file name without ".json"). A file that a
// file manager copied or renamed keeps a name no saved id has, so any name that stays inside the
// history directory is taken: only an empty name, "." and "..", and one holding '/' or NUL are
// refused, with the ValidationError of an invalid id.
Result<std::filesystem::path> listed_entry_file(const AppContext& context, std::string_view name);

}  // namespace taliro::commands
