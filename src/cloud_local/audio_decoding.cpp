#include "cloud_local/audio_decoding.hpp"

#include <cstring>

#include <fmt/format.h>

#include "platform/child_process.hpp"

namespace taliro::cloud_local {
namespace {

// ffmpeg's own explanation, without the blank lines around it, and with "the upload" for the
// path of the service's scratch file, which is no business of the client's.
std::string last_lines(const std::string& text, const std::string& path) {
    constexpr std::size_t kKeep = 400;
    std::string trimmed = text;
    for (auto at = trimmed.find(path); !path.empty() && at != std::string::npos;
         at = trimmed.find(path, at))
        trimmed.replace(at, path.size(), "the upload");
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    return trimmed.size() > kKeep ? trimmed.substr(trimmed.size() - kKeep) : trimmed;
}

}  // namespace

tl::expected<Pcm, DecodeFailure> decode_to_pcm(const std::string& ffmpeg,
                                               const std::filesystem::path& file,
                                               double max_seconds) {
    // One second more than allowed is decoded, so that too long can be told from just long enough.
    auto run = run_process(
        {.argv = {ffmpeg, "-nostdin", "-v", "error", "-i", file.string(), "-vn", "-t",
                  fmt::format("{:.3f}", max_seconds + 1), "-ac", "1", "-ar",
                  std::to_string(kSampleRate), "-f", "s16le", "-acodec", "pcm_s16le", "pipe:1"}});
    if (!run)
        return tl::unexpected(DecodeFailure{DecodeFailure::Kind::NoDecoder,
                                            "ffmpeg could not be started: " + run.error()});
    if (!run->succeeded())
        return tl::unexpected(DecodeFailure{DecodeFailure::Kind::NotAudio,
                                            "the upload could not be read as audio: " +
                                                last_lines(run->stderr_data, file.string())});
    Pcm pcm;
    pcm.samples.resize(run->stdout_data.size() / sizeof(std::int16_t));
    std::memcpy(pcm.samples.data(), run->stdout_data.data(),
                pcm.samples.size() * sizeof(std::int16_t));
    if (pcm.seconds() > max_seconds)
        return tl::unexpected(DecodeFailure{
            DecodeFailure::Kind::TooLong,
            fmt::format("the audio is longer than the {:.0f} minutes one request may carry; "
                        "send it in shorter parts",
                        max_seconds / 60)});
    return pcm;
}

}  // namespace taliro::cloud_local
