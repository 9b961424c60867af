#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handler/command.hpp"
#include "modules/transcription/live_track_transcriber.hpp"

namespace taliro::commands {

// The recording kept by the start-up sweep, offered once to the page and then released.
struct ReleaseRecoverableRecordingArgs {
    bool delete_file = false;
};
inline constexpr auto kReleaseRecoverableRecordingArgs =
    arg_list(arg("delete", &ReleaseRecoverableRecordingArgs::delete_file));

struct RecoverableRecording {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_epoch_ms = 0;
    std::optional<double> duration_seconds;  // none when it cannot be measured
    bool meeting = false;                    // already a mixed meeting, one side per channel
    // The system-audio track of a meeting cut off before its mix; `path` is then its microphone.
    std::optional<std::string> system_path;
    // How many milliseconds the system track began before the microphone, for mixing them.
    std::optional<std::int64_t> sys_lead_ms;
    // How many seconds of it were transcribed while it was recorded (of a meeting's two tracks,
    // the less transcribed one's); none when no part of it was.
    std::optional<double> transcribed_seconds;
    // The text transcribed so far, segment by segment as the live transcript shows it.
    std::vector<LiveSegmentUpdate> text_so_far;

    static constexpr auto kWire =
        wire_record("RecoverableRecording", field("path", &RecoverableRecording::path),
                    field("sizeBytes", &RecoverableRecording::size_bytes),
                    field("modifiedEpochMs", &RecoverableRecording::modified_epoch_ms),
                    field("durationSeconds", &RecoverableRecording::duration_seconds),
                    field("meeting", &RecoverableRecording::meeting),
                    field("systemPath", &RecoverableRecording::system_path),
                    field("sysLeadMs", &RecoverableRecording::sys_lead_ms),
                    field("transcribedSeconds", &RecoverableRecording::transcribed_seconds),
                    field("textSoFar", &RecoverableRecording::text_so_far));
};

// The kept recording, or nothing when there is none (or it has gone since start-up).
Result<std::optional<RecoverableRecording>> find_recoverable_recording(AppContext& context);
Result<NoResult> release_recoverable_recording(const ReleaseRecoverableRecordingArgs& args,
                                               AppContext& context);

inline constexpr CommandSpec kFindRecoverableRecording =
    command<find_recoverable_recording>("find_recoverable_recording");
inline constexpr CommandSpec kReleaseRecoverableRecording =
    command<kReleaseRecoverableRecordingArgs, release_recoverable_recording>(
        "release_recoverable_recording");

}  // namespace taliro::commands
