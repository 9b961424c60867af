#pragma once

#include <cstdint>
#include <string>

#include "handler/command.hpp"

namespace taliro::commands {

// A meeting's two tracks: mixed into one stereo file after recording, split into two mono files
// for transcription.
struct MixMeetingAudioArgs {
    FilePath mic_path;
    FilePath system_path;
    std::int64_t sys_lead_ms = 0;
};
inline constexpr auto kMixMeetingAudioArgs =
    arg_list(arg("micPath", &MixMeetingAudioArgs::mic_path),
             arg("systemPath", &MixMeetingAudioArgs::system_path),
             arg("sysLeadMs", &MixMeetingAudioArgs::sys_lead_ms));

struct SplitMeetingAudioArgs {
    FilePath mixed_path;
};
inline constexpr auto kSplitMeetingAudioArgs =
    arg_list(arg("mixedPath", &SplitMeetingAudioArgs::mixed_path));

// The two mono files of a split meeting: the microphone's and the other side's.
struct SplitTracks {
    std::string local_path;
    std::string remote_path;

    static constexpr auto kWire =
        wire_record("SplitTracks", field("localPath", &SplitTracks::local_path),
                    field("remotePath", &SplitTracks::remote_path));
};

// The path of the stereo mix.
Result<std::string> mix_meeting_audio(const MixMeetingAudioArgs& args, AppContext& context);
Result<SplitTracks> split_meeting_audio(const SplitMeetingAudioArgs& args, AppContext& context);

inline constexpr CommandSpec kMixMeetingAudio =
    command<kMixMeetingAudioArgs, mix_meeting_audio>("mix_meeting_audio");
inline constexpr CommandSpec kSplitMeetingAudio =
    command<kSplitMeetingAudioArgs, split_meeting_audio>("split_meeting_audio");

}  // namespace taliro::commands
