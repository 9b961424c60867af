#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// A meeting's two tracks: mixed into one stereo file after recording, split into two mono files
// for transcription.
CommandResult mix_meeting_audio(const Args& args, AppContext& context);
CommandResult split_meeting_audio(const Args& args, AppContext& context);

}  // namespace taliro::commands
