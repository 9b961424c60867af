#include "modules/transcription/normalize.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"

namespace taliro {
namespace {

constexpr std::array<std::string_view, 5> kPassThroughExtensions = {"opus", "flac", "ogg", "oga",
                                                                    "mp3"};
// Compact speech audio: Opus in Ogg, one channel at 16 kHz, about 24 kbit/s. An hour of a 48 kHz
// stereo WAV recording (about 690 MB) becomes some 15 MB. The encoder's middle effort level takes
// a fifth of the processor time of its highest for the same speech, which the user waits for
// before the first upload; its files are somewhat larger.
const std::vector<std::string> kSpeechEncoding = {
    "-ac", "1", "-ar", "16000", "-c:a", "libopus", "-b:a", "24k", "-compression_level", "5"};

// Working files in the recordings directory carry the prefix of the application's files, so that
// the start-up sweep finds a leftover one.
std::string recordings_stem(std::string stem) {
    return stem.starts_with(kRecordingPrefix) ? stem : std::string(kRecordingPrefix) + stem;
}

// Where a normalised copy goes: a claimed "<stem><suffix>" beside the input.
struct CopyTarget {
    std::filesystem::path dir;
    std::string stem;

    std::optional<std::string> invalid_path_message(std::string_view suffix) const {
        return non_utf8_path_message("Invalid output path ", dir / (stem + std::string(suffix)));
    }
};

// One ffmpeg conversion into the claimed target; on any failure the target is deleted again.
tl::expected<std::filesystem::path, std::string> convert(
    const std::filesystem::path& app_dir, const std::filesystem::path& input,
    const CopyTarget& target, std::string_view suffix, const std::vector<std::string>& options,
    std::vector<std::string> input_options = {}) {
    TALIRO_TRY(auto output, claim_working_file(target.dir, target.stem, suffix));
    std::vector<std::string> args = std::move(input_options);
    args.insert(args.end(), {"-i", ffmpeg_path_arg(input)});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-y", ffmpeg_path_arg(output)});
    if (auto ran = run_ffmpeg(app_dir, args); !ran) {
        (void)remove_file(output);
        return tl::unexpected(std::move(ran.error()));
    }
    return output;
}

}  // namespace

tl::expected<std::filesystem::path, std::string> encode_wav_frames(
    const std::filesystem::path& app_dir, const std::filesystem::path& wav,
    const std::filesystem::path& recordings_dir, std::string_view suffix,
    const FrameStretch& stretch) {
    const CopyTarget speech{recordings_dir, recordings_stem(file_stem(wav).value_or("audio"))};
    if (auto invalid = speech.invalid_path_message(suffix))
        return tl::unexpected(std::move(*invalid));
    // A seek to a whole second before "-i" skips the frames before it without decoding them and
    // lands exactly; the trim then counts frames from there, so the stretch is exact to the frame.
    // The trim keeps its first frame's time, which Ogg would write as a start past zero and
    // readers would count into the file's length: the stretch's times begin at zero instead.
    const std::uint64_t seek_seconds = stretch.first_frame / stretch.sample_rate;
    const std::uint64_t skipped = seek_seconds * stretch.sample_rate;
    std::vector<std::string> options = {
        "-af", fmt::format("atrim=start_sample={}:end_sample={},asetpts=PTS-STARTPTS",
                           stretch.first_frame - skipped, stretch.end_frame - skipped)};
    options.insert(options.end(), kSpeechEncoding.begin(), kSpeechEncoding.end());
    return convert(app_dir, wav, speech, suffix, options, {"-ss", std::to_string(seek_seconds)});
}

tl::expected<NormalizedAudio, std::string> normalize_for_transcription(
    const std::filesystem::path& app_dir, const std::filesystem::path& input,
    const std::filesystem::path& recordings_dir) {
    const std::string extension = to_lower_ascii(file_extension(input).value_or(""));
    if (std::find(kPassThroughExtensions.begin(), kPassThroughExtensions.end(), extension) !=
        kPassThroughExtensions.end())
        return NormalizedAudio{input, false};

    const std::string stem = file_stem(input).value_or("audio");
    if (extension == "wav") {
        const CopyTarget speech{recordings_dir, recordings_stem(stem)};
        if (auto invalid = speech.invalid_path_message("_norm.ogg"))
            return tl::unexpected(std::move(*invalid));
        TALIRO_TRY(auto ogg, convert(app_dir, input, speech, "_norm.ogg", kSpeechEncoding));
        return NormalizedAudio{std::move(ogg), true};
    }

    const CopyTarget target{working_dir_of(input), stem};
    if (extension == "webm") {
        if (auto invalid = target.invalid_path_message("_norm.ogg"))
            return tl::unexpected(std::move(*invalid));
        // A failed container change only means the stream needs re-encoding; its message is
        // not worth reporting.
        if (auto ogg = convert(app_dir, input, target, "_norm.ogg", {"-c", "copy"}))
            return NormalizedAudio{std::move(*ogg), true};
    }
    if (auto invalid = target.invalid_path_message("_norm.wav"))
        return tl::unexpected(std::move(*invalid));
    TALIRO_TRY(auto wav, convert(app_dir, input, target, "_norm.wav",
                                 {"-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"}));
    return NormalizedAudio{std::move(wav), true};
}

}  // namespace taliro
