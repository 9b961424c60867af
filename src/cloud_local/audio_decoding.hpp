#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

inline constexpr int kSampleRate = 16000;

// 16 kHz mono signed 16-bit samples.
struct Pcm {
    std::vector<std::int16_t> samples;
    double seconds() const { return static_cast<double>(samples.size()) / kSampleRate; }
};

struct DecodeFailure {
    enum class Kind { NotAudio, TooLong, NoDecoder };
    Kind kind;
    std::string text;
};

// Audio decoded into a scratch file of 16 kHz mono PCM: a queued request holds its audio on
// disk, and only a recognition under way holds it in memory.
struct DecodedAudio {
    ScratchFile samples;
    double seconds = 0;
};

// Decodes any file ffmpeg can read into the scratch file `output`. Audio longer than
// `max_seconds` is refused.
tl::expected<DecodedAudio, DecodeFailure> decode_to_file(const std::string& ffmpeg,
                                                         const std::filesystem::path& file,
                                                         const std::filesystem::path& output,
                                                         double max_seconds);

// The decoded samples, read straight into the one buffer that holds them.
tl::expected<Pcm, std::string> read_decoded(const DecodedAudio& audio);

}  // namespace taliro::cloud_local
