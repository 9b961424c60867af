#include "commands/transcription.hpp"

#include <filesystem>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/pipeline.hpp"
#include "modules/transcription/taliro_cloud.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"

namespace taliro::commands {
namespace {

Result<Transcript> transcribe_normalized(AppContext& context, const TranscribeAudioArgs& args,
                                         const std::filesystem::path& prepared) {
    if (!is_valid_utf8(prepared.native()))
        return fail(ErrorKind::ValidationError, "Invalid normalized audio path");
    const TranscriberSettings settings{
        .provider = args.provider,
        .api_key = args.api_key,
        .model = args.model,
        .endpoint = args.endpoint,
        .language = args.language,
        .time_limit = context.cloud.time_limits.transcription,
    };
    return transcribe_file(context.events, context.executable_dir, settings, prepared,
                           args.max_file_size_mb);
}

}  // namespace

Result<Transcript> transcribe_audio(const TranscribeAudioArgs& args, AppContext& context) {
    // Every part of the file goes to the transcription model in use when it started.
    const auto model_kept = context.cloud.transcription_change.lease();
    const std::filesystem::path input = args.file_path;
    // A recording deleted meanwhile is reported as missing, not as the encoder's failure to read
    // it.
    TALIRO_RETURN_IF_ERROR(require_audio_file(input));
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
