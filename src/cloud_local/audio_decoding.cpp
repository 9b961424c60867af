/*
 * Turns an uploaded file into raw samples in two separate steps. decode_to_file runs ffmpeg to
 * write them to disk and works out the length from the file's size; read_decoded later loads that
 * file into memory. Both rely on the same layout, one channel of 16-bit samples at kSampleRate, so
 * the ffmpeg arguments, the length calculation and the read must change together.
 */
#include "cloud_local/audio_decoding.hpp"

#include <fstream>

#include <fmt/format.h>

#include "platform/child_process.hpp"

namespace taliro::cloud_local {
namespace {

// ffmpeg's own explanation, without the blank lines around it, and with "the upload" for the
// path of the service's scratch file, which is no business of the client's.
std::string last_lines(const std::string& text, const std::string& path) {
    constexpr std::size_t kKeep = 400;
    std::string trimmed = text;
    // An empty path would match at every position and never let the loop end, hence the check.
    // Replacing before the cut below means that no half of a path can be left at the start of the
    // kept text.
    for (auto at = trimmed.find(path); !path.empty() && at != std::string::npos;
         at = trimmed.find(path, at))
        trimmed.replace(at, path.size(), "the upload");
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    return trimmed.size() > kKeep ? trimmed.substr(trimmed.size() - kKeep) : trimmed;
}

}  // namespace

tl::expected<DecodedAudio, DecodeFailure> decode_to_file(const std::string& ffmpeg,
                                                         const std::filesystem::path& file,
                                                         const std::filesystem::path& output,
                                                         double max_seconds) {
    // With a limit of 60 seconds ffmpeg gets "-t 61.000": a 90-second upload yields about 61
    // seconds and is refused below, while one of exactly 60 passes.
    DecodedAudio audio{ScratchFile(output)};
    // One second more than allowed is decoded, so that too long can be told from just long enough.
    auto run = run_process({.argv = {ffmpeg, "-nostdin", "-v", "error", "-i", file.string(), "-vn",
                                     "-t", fmt::format("{:.3f}", max_seconds + 1), "-ac", "1",
                                     "-ar", std::to_string(kSampleRate), "-f", "s16le", "-acodec",
                                     "pcm_s16le", "-y", output.string()}});
    if (!run)
        return tl::unexpected(DecodeFailure{DecodeFailure::Kind::NoDecoder,
                                            "ffmpeg could not be started: " + run.error()});
    if (!run->succeeded())
        return tl::unexpected(DecodeFailure{DecodeFailure::Kind::NotAudio,
                                            "the upload could not be read as audio: " +
                                                last_lines(run->stderr_data, file.string())});
    std::error_code error;
    const auto bytes = std::filesystem::file_size(output, error);
    // This shares its kind with a decoder that will not start, since neither is the fault of the
    // upload.
    if (error)
        return tl::unexpected(
            DecodeFailure{DecodeFailure::Kind::NoDecoder, "the decoded audio could not be stored"});
    // Two bytes make a sample and one channel makes a sample a moment in time: 64,000 bytes are
    // 32,000 samples, or 2 seconds.
    audio.seconds = static_cast<double>(bytes / sizeof(std::int16_t)) / kSampleRate;
    if (audio.seconds > max_seconds)
        return tl::unexpected(DecodeFailure{
            DecodeFailure::Kind::TooLong,
            fmt::format("the audio is longer than the {:.0f} minutes one request may carry; "
                        "send it in shorter parts",
                        max_seconds / 60)});
    return audio;
}

tl::expected<Pcm, std::string> read_decoded(const DecodedAudio& audio) {
    std::ifstream in(audio.samples.path(), std::ios::binary);
    std::error_code error;
    const auto bytes = std::filesystem::file_size(audio.samples.path(), error);
    if (!in || error) return tl::unexpected(std::string("the decoded audio could not be read"));
    Pcm pcm;
    pcm.samples.resize(bytes / sizeof(std::int16_t));
    // The bytes are copied unconverted, which fits a little-endian host because ffmpeg wrote
    // s16le. A file that has become shorter since its size was taken sets the stream's fail state
    // and is reported below; an empty file gives an empty Pcm, not an error.
    in.read(reinterpret_cast<char*>(pcm.samples.data()),
            static_cast<std::streamsize>(pcm.samples.size() * sizeof(std::int16_t)));
    if (!in) return tl::unexpected(std::string("the decoded audio could not be read"));
    return pcm;
}

}  // namespace taliro::cloud_local
