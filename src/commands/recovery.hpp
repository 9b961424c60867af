#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// The recording kept by the start-up sweep, offered once to the page and then released.
CommandResult find_recoverable_recording(const Args& args, AppContext& context);
CommandResult release_recoverable_recording(const Args& args, AppContext& context);

}  // namespace taliro::commands
