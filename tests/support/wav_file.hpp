#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace taliro::testing {

// A PCM WAV file as read back from the disk: its fmt chunk, any chunks up to the data chunk, and
// every sample after them.
struct WavFile {
    std::uint32_t header_size = 0;  // bytes before the first sample
    std::uint32_t riff_size = 0;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint32_t data_size = 0;
    std::uint64_t start_stamp = 0;      // the start chunk's milliseconds; 0 without one
    std::vector<std::int16_t> samples;  // every 16-bit sample after the header
};

// nullopt when the header is not RIFF/WAVE with a 16-byte fmt chunk first and a data chunk.
std::optional<WavFile> read_wav(const std::filesystem::path& path);

// The largest sample magnitude, 32768 being full scale.
int peak_of(const std::vector<std::int16_t>& samples);

}  // namespace taliro::testing
