#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// Transcription of an audio file through the cloud service.
CommandResult transcribe_audio(const Args& args, AppContext& context);

}  // namespace taliro::commands
