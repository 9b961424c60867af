#include "commands/transcription.hpp"

#include "lib/not_built.hpp"

namespace taliro::commands {

CommandResult transcribe_audio(const Args&, AppContext&) {
    return not_built("transcribe_audio");
}

}  // namespace taliro::commands
