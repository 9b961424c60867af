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

}  // namespace taliro::commands
