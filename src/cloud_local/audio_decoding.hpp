#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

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

// Decodes any file ffmpeg can read into 16 kHz mono PCM. Audio longer than `max_seconds` is
// refused rather than held in memory.
tl::expected<Pcm, DecodeFailure> decode_to_pcm(const std::string& ffmpeg,
                                               const std::filesystem::path& file,
                                               double max_seconds);

}  // namespace taliro::cloud_local
