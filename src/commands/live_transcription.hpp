#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "handler/command.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro::commands {

// Whether recordings the core makes are transcribed while they are recorded; not given: on
// when the application's own local service transcribes, whose audio costs nothing to send, off
// when a remote service would charge for audio the user may later discard.
struct LiveTranscriptionSettingsArgs {
    std::optional<bool> enabled;
};
inline constexpr auto kLiveTranscriptionSettingsArgs =
    arg_list(arg("enabled", &LiveTranscriptionSettingsArgs::enabled));

// Starts transcribing a track the core is recording, when live transcription is on, with the
// service that transcribe_audio would send it to.
struct StartLiveTranscriptionArgs {
    FilePath path;
    std::string track;  // "microphone" or "system", named in its events
    std::int64_t started_at_epoch_ms = 0;
    std::string provider;
    std::string model;
    std::string api_key;
    std::optional<std::string> endpoint;
    std::optional<std::string> language;
};
inline constexpr auto kStartLiveTranscriptionArgs =
    arg_list(arg("path", &StartLiveTranscriptionArgs::path),
             arg("track", &StartLiveTranscriptionArgs::track),
             arg("startedAtEpochMs", &StartLiveTranscriptionArgs::started_at_epoch_ms),
             arg("provider", &StartLiveTranscriptionArgs::provider),
             arg("model", &StartLiveTranscriptionArgs::model),
             arg("apiKey", &StartLiveTranscriptionArgs::api_key),
             arg("endpoint", &StartLiveTranscriptionArgs::endpoint),
             arg("language", &StartLiveTranscriptionArgs::language));

// Sends every live transcription with this service from now on, the segments refused for their
// language again.
struct ResumeLiveTranscriptionArgs {
    std::string provider;
    std::string model;
    std::string api_key;
    std::optional<std::string> endpoint;
    std::optional<std::string> language;
};
inline constexpr auto kResumeLiveTranscriptionArgs =
    arg_list(arg("provider", &ResumeLiveTranscriptionArgs::provider),
             arg("model", &ResumeLiveTranscriptionArgs::model),
             arg("apiKey", &ResumeLiveTranscriptionArgs::api_key),
             arg("endpoint", &ResumeLiveTranscriptionArgs::endpoint),
             arg("language", &ResumeLiveTranscriptionArgs::language));

struct LiveTrackArgs {
    FilePath path;
};
inline constexpr auto kLiveTrackArgs = arg_list(arg("path", &LiveTrackArgs::path));

// A meeting's two tracks once both have stopped, with how far the system track began before the
// microphone's, as mix_meeting_audio takes them.
struct LiveMeetingArgs {
    FilePath mic_path;
    FilePath system_path;
    std::int64_t sys_lead_ms = 0;
};
inline constexpr auto kLiveMeetingArgs = arg_list(arg("micPath", &LiveMeetingArgs::mic_path),
                                                  arg("systemPath", &LiveMeetingArgs::system_path),
                                                  arg("sysLeadMs", &LiveMeetingArgs::sys_lead_ms));

// A meeting's two transcripts on the time line of its mix, for the page to merge.
struct LiveMeetingTranscripts {
    Transcript microphone;
    Transcript other;

    static constexpr auto kWire = wire_record(
        "LiveMeetingTranscripts", field("microphone", &LiveMeetingTranscripts::microphone),
        field("other", &LiveMeetingTranscripts::other));
};

// Answers whether live transcription is now on.
Result<bool> apply_live_transcription_settings(const LiveTranscriptionSettingsArgs& args,
                                               AppContext& context);
// True when the track is now transcribed live; false when live transcription is off.
Result<bool> start_live_transcription(const StartLiveTranscriptionArgs& args, AppContext& context);
Result<NoResult> resume_live_transcription(const ResumeLiveTranscriptionArgs& args,
                                           AppContext& context);
// Once the track's recording has stopped: its transcript, sending what is still missing.
Result<Transcript> finish_live_transcription(const LiveTrackArgs& args, AppContext& context);

// Both tracks' transcripts, each track sending what it still misses beside the other; the first
// failure once both have ended.
Result<LiveMeetingTranscripts> finish_live_meeting_transcription(const LiveMeetingArgs& args,
                                                                 AppContext& context);

// The recording at `track` is deleted: its live transcription stops without waiting for a request
// in flight, and its sidecar goes.
void discard_live_transcription(AppContext& context, const std::filesystem::path& track);

inline constexpr CommandSpec kApplyLiveTranscriptionSettings =
    command<kLiveTranscriptionSettingsArgs, apply_live_transcription_settings>(
        "apply_live_transcription_settings");
inline constexpr CommandSpec kStartLiveTranscription =
    command<kStartLiveTranscriptionArgs, start_live_transcription>("start_live_transcription");
inline constexpr CommandSpec kResumeLiveTranscription =
    command<kResumeLiveTranscriptionArgs, resume_live_transcription>("resume_live_transcription");
inline constexpr CommandSpec kFinishLiveTranscription =
    command<kLiveTrackArgs, finish_live_transcription>("finish_live_transcription");
inline constexpr CommandSpec kFinishLiveMeetingTranscription =
    command<kLiveMeetingArgs, finish_live_meeting_transcription>(
        "finish_live_meeting_transcription");

}  // namespace taliro::commands
