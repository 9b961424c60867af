#include "commands/transcription.hpp"

#include <filesystem>

#include "base/utf8.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/pipeline.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

Result<Transcript> transcribe_normalized(AppContext& context, const Args& args,
                                         const std::filesystem::path& prepared) {
    if (!is_valid_utf8(prepared.native()))
        return fail(ErrorKind::ValidationError, "Invalid normalized audio path");
    const TranscriberSettings settings{
        .provider = args.string("provider"),
        .api_key = args.string("apiKey"),
        .model = args.string("model"),
        .endpoint = args.optional_string("endpoint"),
        .language = args.optional_string("language"),
    };
    return transcribe_file(context, settings, prepared, args.number("maxFileSizeMb"));
}

}  // namespace

CommandResult transcribe_audio(const Args& args, AppContext& context) {
    const auto prepared =
        normalize_for_transcription(context.executable_dir, args.string("filePath"));
    if (!prepared) return fail(ErrorKind::TranscriptionError, prepared.error());
    const auto transcript = transcribe_normalized(context, args, prepared->path);
    // The caller's own file is never deleted; only a copy made for this call is.
    if (prepared->is_copy) (void)remove_file(prepared->path);
    if (!transcript) return tl::unexpected(transcript.error());
    return to_value(*transcript);
}

}  // namespace taliro::commands
