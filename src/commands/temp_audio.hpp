#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// Temporary recordings: storing what the page recorded, deleting it, saving a copy elsewhere.
CommandResult save_temp_audio(const Args& args, AppContext& context);
CommandResult delete_temp_audio(const Args& args, AppContext& context);
CommandResult copy_audio_to(const Args& args, AppContext& context);

}  // namespace taliro::commands
