/*
 * Stores, deletes and copies recordings on the page's behalf. Saving writes under a generated name
 * in the temporary recordings directory, and deleting is confined to recordings that
 * `ensure_temp_recording` accepts. Copying, in contrast, takes both of its paths from the caller.
 */
#include "commands/temp_audio.hpp"

#include <algorithm>
#include <filesystem>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "commands/live_transcription.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/recordings/temp_recording_guard.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

// Letters and digits only, so the extension cannot bring a separator or a second dot into the file
// name: "wav" passes, while "", ".wav" and "../x" do not.
bool is_plain_extension(std::string_view extension) {
    return !extension.empty() &&
           std::all_of(extension.begin(), extension.end(), is_ascii_alphanumeric);
}

}  // namespace

Result<std::string> save_temp_audio(const SaveTempAudioArgs& args, AppContext& context) {
    auto audio = decode_base64(args.audio_base64);
    if (!audio)
        return fail(ErrorKind::ValidationError, "Invalid base64 audio data: " + audio.error());
    const auto& extension = args.extension;
    if (!is_plain_extension(extension))
        return fail(ErrorKind::ValidationError, "Invalid temp file path");

    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::FileWriteError,
                    "Failed to write temp audio file: " + temp_dir.error());
    const auto path = *temp_dir / temp_recording_name(extension);
    // Checked before writing, so that a path the page cannot use leaves no file behind.
    if (!is_valid_utf8(path.native()))
        return fail(ErrorKind::ValidationError, "Invalid temp file path");
    if (auto written = write_file(path, *audio); !written) {
        // A truncated recording would look like the newest one to the next start's sweep.
        (void)remove_file(path);
        return fail(ErrorKind::FileWriteError,
                    "Failed to write temp audio file: " + written.error().message());
    }
    return path.native();
}

Result<NoResult> delete_temp_audio(const DeleteTempAudioArgs& args, AppContext& context) {
    const fs::path path = args.path;
    // Deleting what is already gone succeeds.
    if (!exists_following_links(path)) return nullptr;
    // Whatever path the page sends, only a recording the guard accepts is deleted, and the path it
    // resolved is used from here on. The existence check comes first, so a missing file succeeds
    // wherever the path points.
    TALIRO_TRY(const auto resolved, ensure_temp_recording(path, context.paths.temp_dir()));
    // A failed deletion returns before the live transcript is discarded, so a recording that stays
    // keeps its text.
    if (auto removed = remove_file(resolved); !removed)
        return fail(ErrorKind::DeleteError,
                    "Failed to delete recording: " + removed.error().message());
    // Its live transcript goes with it.
    discard_live_transcription(context, resolved);
    return nullptr;
}

Result<std::string> copy_audio_to(const CopyAudioToArgs& args, AppContext&) {
    const auto& source = args.source_path;
    const auto& dest = args.dest_path;
    if (!exists_following_links(source))
        return fail(ErrorKind::FileReadError, "Recording not found at " + source);
    // Saving over the recording itself would leave nothing once the page deletes it.
    std::error_code ec;
    // Compares the files themselves and not the spelling of the paths, so a link to the recording
    // is caught too. A destination that does not exist yet makes the call set `ec` and return
    // false, which lets the copy go ahead; `ec` is therefore not looked at.
    if (fs::equivalent(source, dest, ec))
        return fail(ErrorKind::FileWriteError,
                    "Failed to copy recording: the destination is the recording itself");
    // The destination comes first and the source second.
    if (auto saved = save_user_file_copy(dest, source); !saved)
        return fail(ErrorKind::FileWriteError,
                    "Failed to copy recording: " + saved.error().message());
    return std::string(dest);
}

}  // namespace taliro::commands
