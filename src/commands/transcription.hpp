#pragma once

#include "lib/command.hpp"

namespace taliro::commands {

// Temporary recordings, recovery, meeting mix and split, and transcription.
CommandResult save_temp_audio(const Args& args, AppContext& context);
CommandResult delete_temp_audio(const Args& args, AppContext& context);
CommandResult copy_audio_to(const Args& args, AppContext& context);
CommandResult find_recoverable_recording(const Args& args, AppContext& context);
CommandResult release_recoverable_recording(const Args& args, AppContext& context);
CommandResult mix_meeting_audio(const Args& args, AppContext& context);
CommandResult split_meeting_audio(const Args& args, AppContext& context);
CommandResult transcribe_audio(const Args& args, AppContext& context);

}  // namespace taliro::commands
