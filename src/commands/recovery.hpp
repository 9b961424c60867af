#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// The recording kept by the start-up sweep, offered once to the page and then released.
struct ReleaseRecoverableRecordingArgs {
    bool delete_file = false;
};
inline constexpr auto kReleaseRecoverableRecordingArgs =
    arg_list(arg("delete", &ReleaseRecoverableRecordingArgs::delete_file));

CommandResult find_recoverable_recording(AppContext& context);
CommandResult release_recoverable_recording(const ReleaseRecoverableRecordingArgs& args,
                                            AppContext& context);

inline constexpr CommandSpec kFindRecoverableRecording =
    command<find_recoverable_recording>("find_recoverable_recording");
inline constexpr CommandSpec kReleaseRecoverableRecording =
    command<kReleaseRecoverableRecordingArgs, release_recoverable_recording>(
        "release_recoverable_recording");

}  // namespace taliro::commands
