#include "commands/transcription.hpp"

#include "lib/not_built.hpp"

namespace taliro::commands {

CommandResult save_temp_audio(const Args&, AppContext&) {
    return not_built("save_temp_audio");
}
CommandResult delete_temp_audio(const Args&, AppContext&) {
    return not_built("delete_temp_audio");
}
CommandResult copy_audio_to(const Args&, AppContext&) {
    return not_built("copy_audio_to");
}
CommandResult find_recoverable_recording(const Args&, AppContext&) {
    return not_built("find_recoverable_recording");
}
CommandResult release_recoverable_recording(const Args&, AppContext&) {
    return not_built("release_recoverable_recording");
}
CommandResult mix_meeting_audio(const Args&, AppContext&) {
    return not_built("mix_meeting_audio");
}
CommandResult split_meeting_audio(const Args&, AppContext&) {
    return not_built("split_meeting_audio");
}
CommandResult transcribe_audio(const Args&, AppContext&) {
    return not_built("transcribe_audio");
}

}  // namespace taliro::commands
