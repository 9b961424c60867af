#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// Recording what the computer plays while a meeting is recorded.
CommandResult system_audio_support(const Args& args, AppContext& context);
CommandResult start_system_audio_capture(const Args& args, AppContext& context);
CommandResult stop_system_audio_capture(const Args& args, AppContext& context);

}  // namespace taliro::commands
