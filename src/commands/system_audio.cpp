#include "commands/system_audio.hpp"

#include "lib/not_built.hpp"

namespace taliro::commands {

CommandResult system_audio_support(const Args&, AppContext&) {
    return not_built("system_audio_support");
}
CommandResult start_system_audio_capture(const Args&, AppContext&) {
    return not_built("start_system_audio_capture");
}
CommandResult stop_system_audio_capture(const Args&, AppContext&) {
    return not_built("stop_system_audio_capture");
}

}  // namespace taliro::commands
