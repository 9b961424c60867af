#include "commands/meeting_audio.hpp"

#include <filesystem>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "commands/live_transcription.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/recordings/temp_recording_guard.hpp"
#include "modules/transcription/meeting.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

bool is_utf8_path(const fs::path& path) {
    return is_valid_utf8(path.native());
}

}  // namespace

Result<std::string> mix_meeting_audio(const MixMeetingAudioArgs& args, AppContext& context) {
    const auto temp_dir = context.paths.temp_dir();
    TALIRO_TRY(const auto mic, ensure_temp_recording(args.mic_path, temp_dir));
    TALIRO_TRY(const auto system, ensure_temp_recording(args.system_path, temp_dir));

    // The guard has accepted the sources, so the temporary directory is there.
    const auto names = meeting_mix_names(system.filename().native());
    const auto unfinished = *temp_dir / names.unfinished;
    const auto output = *temp_dir / names.finished;
    if (!is_utf8_path(output)) return fail(ErrorKind::ValidationError, "Invalid output path");
    if (!is_utf8_path(mic)) return fail(ErrorKind::ValidationError, "Invalid mic path");
    if (!is_utf8_path(system)) return fail(ErrorKind::ValidationError, "Invalid system-audio path");

    // Made here, so that ffmpeg writes into a file that only the user can read.
    if (auto created = create_new_file(unfinished); !created)
        return fail(ErrorKind::TranscriptionError,
                    "Failed to merge meeting audio: " + created.error().message());
    const auto& app_dir = context.executable_dir;
    const auto offset = plausible_track_offset(args.sys_lead_ms);
    auto mixed = mix_to_stereo(app_dir, mic, system, unfinished, offset);
    std::error_code renamed;
    if (mixed) fs::rename(unfinished, output, renamed);
    if (!mixed || renamed) {
        // Until a mix exists, the sources are the only copy of the meeting: they stay.
        (void)remove_file(unfinished);
        return fail(ErrorKind::TranscriptionError, "Failed to merge meeting audio: " +
                                                       (mixed ? renamed.message() : mixed.error()));
    }
    consume_meeting_sources(app_dir, mic, system, output, offset);
    // A track the mix replaced takes its live transcription with it; one kept stays whole.
    for (const auto& track : {mic, system})
        if (!exists_following_links(track)) discard_live_transcription(context, track);
    return output.native();
}

Result<SplitTracks> split_meeting_audio(const SplitMeetingAudioArgs& args, AppContext& context) {
    const auto temp_lookup = context.paths.temp_dir();
    TALIRO_TRY(const auto mixed, ensure_temp_recording(args.mixed_path, temp_lookup));
    // The guard has accepted the mix, so the temporary directory is there.
    const auto& temp_dir = *temp_lookup;
    if (!is_utf8_path(mixed)) return fail(ErrorKind::ValidationError, "Invalid mixed path");

    const std::string stem = file_stem(mixed).value_or("taliro_companion_meeting");
    if (!is_utf8_path(temp_dir / (stem + "_micsplit.mp3")))
        return fail(ErrorKind::ValidationError, "Invalid split path");

    // Claimed names keep two splits of one meeting running at once out of each other's files.
    const auto split_failed = [](const std::string& message) {
        return fail(ErrorKind::TranscriptionError, "Failed to split meeting audio: " + message);
    };
    const auto mic_output = claim_working_file(temp_dir, stem, "_micsplit.mp3");
    if (!mic_output) return split_failed(mic_output.error());
    const auto system_output = claim_working_file(temp_dir, stem, "_syssplit.mp3");
    if (!system_output) {
        (void)remove_file(*mic_output);
        return split_failed(system_output.error());
    }
    if (auto split = split_channels(context.executable_dir, mixed, *mic_output, *system_output);
        !split) {
        (void)remove_file(*mic_output);
        (void)remove_file(*system_output);
        return split_failed(split.error());
    }
    return SplitTracks{.local_path = mic_output->native(), .remote_path = system_output->native()};
}

}  // namespace taliro::commands
