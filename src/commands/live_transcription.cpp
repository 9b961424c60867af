/*
 * Runs the commands that transcribe a recording while it is still being made. A start puts one
 * transcriber per track into a map in the application context, keyed by the path
 * ensure_temp_recording returns; a resume hands new service settings to those in the map, a finish
 * looks one up and asks it for its transcript but leaves it there, and a discard takes it out. One
 * mutex guards the map, the enabled flag and the list of abandoned transcribers.
 */
#include "commands/live_transcription.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "base/try.hpp"
#include "modules/recordings/temp_recording_guard.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "modules/transcription/live_track_transcriber.hpp"
#include "modules/transcription/live_transcriptions.hpp"
#include "modules/transcription/meeting.hpp"
#include "modules/transcription/pipeline.hpp"

namespace taliro::commands {
namespace {

template <typename Args>
TranscriberSettings service_settings(const Args& args, const AppContext& context) {
    return {.provider = args.provider,
            .api_key = args.api_key,
            .model = args.model,
            .endpoint = args.endpoint,
            .language = args.language,
            .time_limit = context.cloud.time_limits.transcription};
}

// The live transcription of a track the core recorded, or a ValidationError when there is none.
Result<std::shared_ptr<LiveTrackTranscriber>> live_track_of(const FilePath& path,
                                                            AppContext& context) {
    TALIRO_TRY(const auto track,
               ensure_temp_recording(std::filesystem::path(path), context.paths.temp_dir()));
    std::lock_guard lock(context.live_transcription.mutex);
    const auto found = context.live_transcription.tracks.find(track);
    if (found == context.live_transcription.tracks.end())
        return fail(ErrorKind::ValidationError,
                    "This recording was not transcribed while it was recorded.");
    // The copied pointer keeps the transcriber alive after the lock is released, so a finish can
    // run without the mutex even while discard_live_transcription takes the entry out of the map.
    return found->second;
}

}  // namespace

Result<bool> apply_live_transcription_settings(const LiveTranscriptionSettingsArgs& args,
                                               AppContext& context) {
    const bool own_service =
        std::holds_alternative<std::unique_ptr<LocalCloudService>>(context.cloud.api_base);
    std::lock_guard lock(context.live_transcription.mutex);
    // Only later starts look at this flag: turning it off leaves the tracks already in the map as
    // they are, and they can still be finished.
    context.live_transcription.enabled = args.enabled.value_or(own_service);
    return context.live_transcription.enabled;
}

Result<bool> start_live_transcription(const StartLiveTranscriptionArgs& args, AppContext& context) {
    TALIRO_TRY(const auto track,
               ensure_temp_recording(std::filesystem::path(args.path), context.paths.temp_dir()));
    if (args.track != "microphone" && args.track != "system")
        return fail(ErrorKind::ValidationError, "A track is \"microphone\" or \"system\".");
    LiveTranscriptionState& state = context.live_transcription;
    std::lock_guard lock(state.mutex);
    if (!state.enabled) return false;
    // A repeated start for one track keeps the first transcriber and its settings; the new
    // arguments are dropped and the answer is still true.
    if (state.tracks.contains(track)) return true;
    // The start time becomes unsigned here, so a negative one is raised to 0 before the cast; -1
    // would otherwise wrap to the largest 64-bit value.
    state.tracks.emplace(
        track, std::make_shared<LiveTrackTranscriber>(
                   context.events, context.executable_dir, track.parent_path(), track,
                   static_cast<std::uint64_t>(std::max<std::int64_t>(args.started_at_epoch_ms, 0)),
                   service_settings(args, context),
                   LiveTrackOptions{.label = args.track,
                                    .model_change = &context.cloud.transcription_change}));
    return true;
}

Result<NoResult> resume_live_transcription(const ResumeLiveTranscriptionArgs& args,
                                           AppContext& context) {
    std::lock_guard lock(context.live_transcription.mutex);
    // Reaches the tracks in the map at this moment; one started later takes its settings from its
    // own start.
    for (auto& [path, live] : context.live_transcription.tracks)
        live->resume_with(service_settings(args, context));
    return nullptr;
}

Result<Transcript> finish_live_transcription(const LiveTrackArgs& args, AppContext& context) {
    TALIRO_TRY(const auto live, live_track_of(args.path, context));
    return live->finish();
}

Result<LiveMeetingTranscripts> finish_live_meeting_transcription(const LiveMeetingArgs& args,
                                                                 AppContext& context) {
    TALIRO_TRY(const auto microphone, live_track_of(args.mic_path, context));
    TALIRO_TRY(const auto system, live_track_of(args.system_path, context));
    // The tracks have queues of their own, so the microphone's rest is sent beside the system's.
    auto microphone_finished = std::async(std::launch::async, [&] { return microphone->finish(); });
    auto system_transcript = system->finish();
    auto microphone_transcript = microphone_finished.get();
    // Both results are in before either is judged, so a failure on one track does not hide behind
    // work still running on the other. When both fail, the microphone's error is the one returned.
    if (!microphone_transcript) return tl::unexpected(std::move(microphone_transcript.error()));
    if (!system_transcript) return tl::unexpected(std::move(system_transcript.error()));
    // The mix starts with the microphone's first sample: the system track's times move by its lead,
    // as the mix moves its audio.
    const double lead_seconds =
        static_cast<double>(plausible_track_offset(args.sys_lead_ms)) / 1000.0;
    // If a lead of 250 ms is accepted as plausible, lead_seconds is 0.25 and the system track is
    // given an offset of -0.25, while the microphone's transcript passes through unmoved.
    return LiveMeetingTranscripts{
        .microphone = std::move(*microphone_transcript),
        .other = merge_transcripts({std::move(*system_transcript)}, {-lead_seconds})};
}

void discard_live_transcription(AppContext& context, const std::filesystem::path& track) {
    LiveTranscriptionState& state = context.live_transcription;
    std::lock_guard lock(state.mutex);
    // The path is looked up as given, so it must have the form ensure_temp_recording returns,
    // under which the start stored it.
    auto found = state.tracks.extract(track);
    if (!found) {
        // A track with no transcriber in the map may still have a sidecar on disk, so that is
        // removed directly.
        remove_live_sidecar(track);
        return;
    }
    found.mapped()->abandon();
    // Those whose last answer has come end here without waiting.
    std::erase_if(state.abandoned, [](const auto& live) { return live->ended(); });
    // Kept rather than dropped, since an answer may still be on its way. It joins after the sweep
    // above, so it stays in the list at least until a later discard.
    state.abandoned.push_back(std::move(found.mapped()));
}

}  // namespace taliro::commands
