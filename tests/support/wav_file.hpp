#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace taliro::testing {

// A canonical 44-byte-header PCM WAV file as read back from the disk.
struct WavFile {
    std::uint32_t riff_size = 0;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint32_t data_size = 0;
    std::vector<std::int16_t> samples;  // every 16-bit sample after the header
};

// nullopt when the header is not the canonical one.
std::optional<WavFile> read_wav(const std::filesystem::path& path);

// The largest sample magnitude, 32768 being full scale.
int peak_of(const std::vector<std::int16_t>& samples);

}  // namespace taliro::testing
