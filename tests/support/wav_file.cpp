#include "support/wav_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "support/temp_dir.hpp"

namespace taliro::testing {
namespace {

std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

std::optional<WavFile> read_wav(const std::filesystem::path& path) {
    const std::string bytes = read_bytes(path);
    const std::string_view view(bytes);
    if (view.size() < 44 || view.substr(0, 4) != "RIFF" || view.substr(8, 8) != "WAVEfmt " ||
        le(view, 16, 4) != 16 || view.substr(36, 4) != "data")
        return std::nullopt;
    WavFile wav{
        .riff_size = le(view, 4, 4),
        .format_tag = static_cast<std::uint16_t>(le(view, 20, 2)),
        .channels = static_cast<std::uint16_t>(le(view, 22, 2)),
        .sample_rate = le(view, 24, 4),
        .byte_rate = le(view, 28, 4),
        .block_align = static_cast<std::uint16_t>(le(view, 32, 2)),
        .bits_per_sample = static_cast<std::uint16_t>(le(view, 34, 2)),
        .data_size = le(view, 40, 4),
    };
    for (std::size_t at = 44; at + 1 < view.size(); at += 2)
        wav.samples.push_back(static_cast<std::int16_t>(le(view, at, 2)));
    return wav;
}

int peak_of(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (const std::int16_t sample : samples) peak = std::max(peak, std::abs(int{sample}));
    return peak;
}

}  // namespace taliro::testing
