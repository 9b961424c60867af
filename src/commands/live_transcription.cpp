#include "commands/live_transcription.hpp"

#include "base/try.hpp"
#include "modules/recordings/temp_recording_guard.hpp"
#include "modules/transcription/live_transcriptions.hpp"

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

}  // namespace

Result<bool> apply_live_transcription_settings(const LiveTranscriptionSettingsArgs& args,
                                               AppContext& context) {
    const bool own_service =
        std::holds_alternative<std::unique_ptr<LocalCloudService>>(context.cloud.api_base);
    std::lock_guard lock(context.live_transcription.mutex);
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
    if (state.tracks.contains(track)) return true;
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
    for (auto& [path, live] : context.live_transcription.tracks)
        live->resume_with(service_settings(args, context));
    return nullptr;
}

Result<Transcript> finish_live_transcription(const LiveTrackArgs& args, AppContext& context) {
    TALIRO_TRY(const auto track,
               ensure_temp_recording(std::filesystem::path(args.path), context.paths.temp_dir()));
    std::shared_ptr<LiveTrackTranscriber> live;
    {
        std::lock_guard lock(context.live_transcription.mutex);
        const auto found = context.live_transcription.tracks.find(track);
        if (found != context.live_transcription.tracks.end()) live = found->second;
    }
    if (!live)
        return fail(ErrorKind::ValidationError,
                    "This recording was not transcribed while it was recorded.");
    return live->finish();
}

}  // namespace taliro::commands
