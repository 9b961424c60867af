#include "commands/transcription.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "modules/recordings/temp_recording_guard.hpp"
#include "modules/transcription/live_sidecar_reader.hpp"
#include "modules/transcription/live_transcriptions.hpp"
#include "modules/transcription/missing_parts.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/pipeline.hpp"
#include "modules/transcription/taliro_cloud.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"

namespace taliro::commands {
namespace {

TranscriberSettings transcriber_settings(const TranscribeAudioArgs& args,
                                         const AppContext& context) {
    return {
        .provider = args.provider,
        .api_key = args.api_key,
        .model = args.model,
        .endpoint = args.endpoint,
        .language = args.language,
        .time_limit = context.cloud.time_limits.transcription,
    };
}

Result<Transcript> transcribe_normalized(AppContext& context, const TranscribeAudioArgs& args,
                                         const std::filesystem::path& prepared) {
    if (!is_valid_utf8(prepared.native()))
        return fail(ErrorKind::ValidationError, "Invalid normalized audio path");
    return transcribe_file(context.events, context.executable_dir,
                           transcriber_settings(args, context), prepared, args.max_file_size_mb);
}

// The track's transcript from what was transcribed while it was recorded, sending only what is
// missing; nothing when no part of it was, and the whole file goes as usual. A track still in the
// hands of its live transcription is finished by it, so that no part is ever sent twice.
std::optional<Result<Transcript>> transcribe_rest_of_live_track(
    const TranscribeAudioArgs& args, AppContext& context, const std::filesystem::path& input) {
    // Only the application's own recordings in its directory are transcribed while recorded.
    const auto track = ensure_temp_recording(input, context.paths.temp_dir());
    if (!track) return std::nullopt;
    std::shared_ptr<LiveTrackTranscriber> live;
    {
        std::lock_guard lock(context.live_transcription.mutex);
        const auto found = context.live_transcription.tracks.find(*track);
        if (found != context.live_transcription.tracks.end()) live = found->second;
    }
    if (live) {
        live->resume_with(transcriber_settings(args, context));
        return live->finish();
    }
    auto sidecar = read_live_sidecar(*track);
    if (!sidecar) return std::nullopt;
    return transcribe_missing_parts(context.events, context.executable_dir,
                                    transcriber_settings(args, context), *track,
                                    std::move(*sidecar), args.max_file_size_mb);
}

}  // namespace

Result<Transcript> transcribe_audio(const TranscribeAudioArgs& args, AppContext& context) {
    // Every part of the file goes to the transcription model in use when it started.
    const auto model_kept = context.cloud.transcription_change.lease();
    const std::filesystem::path input = args.file_path;
    // A recording deleted meanwhile is reported as missing, not as the encoder's failure to read
    // it.
    TALIRO_RETURN_IF_ERROR(require_audio_file(input));
    if (auto transcript = transcribe_rest_of_live_track(args, context, input)) return *transcript;
    // Without a usable recordings directory, a working file goes beside the input like the
    // other normalised copies.
    const auto recordings_dir = context.paths.temp_dir().value_or(working_dir_of(input));
    const auto prepared =
        normalize_for_transcription(context.executable_dir, input, recordings_dir);
    if (!prepared) return fail(ErrorKind::TranscriptionError, prepared.error());
    const auto transcript = transcribe_normalized(context, args, prepared->path);
    // The caller's own file is never deleted; only a copy made for this call is.
    if (prepared->is_copy) (void)remove_file(prepared->path);
    return transcript;
}

}  // namespace taliro::commands
