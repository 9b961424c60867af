#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// The session history: one JSON file per entry in the history directory.
CommandResult list_history(const Args& args, AppContext& context);
CommandResult save_history_entry(const Args& args, AppContext& context);
CommandResult delete_history_entry(const Args& args, AppContext& context);

}  // namespace taliro::commands
