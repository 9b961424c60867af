#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace taliro::cloud_local {

// A stretch of samples, [begin, end).
struct SampleRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Cuts 16 kHz mono audio into stretches of speech at its pauses: frames clearly louder than the
// recording's own background count as speech, pauses shorter than 0.4 s do not cut, and a
// stretch longer than 20 s is cut at its quietest moment so each stays a manageable utterance.
// Silence alone gives no stretch.
std::vector<SampleRange> split_at_pauses(std::span<const std::int16_t> samples);

}  // namespace taliro::cloud_local
