/*
 * Reads a WAV file back into its header fields and samples, so that tests can check what was
 * written. read_wav checks the fixed start of the file, walks the chunks up to "data" and takes
 * what follows as 16-bit samples; peak_of works on those samples.
 */
#include "support/wav_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "support/temp_dir.hpp"

namespace taliro::testing {
namespace {

// Little-endian, so the highest byte is taken first: 44 AC 00 00 becomes 0xAC44, or 44100. The
// caller makes sure that the range lies inside `bytes`.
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
        le(view, 16, 4) != 16)
        return std::nullopt;
    WavFile wav{
        .riff_size = le(view, 4, 4),
        .format_tag = static_cast<std::uint16_t>(le(view, 20, 2)),
        .channels = static_cast<std::uint16_t>(le(view, 22, 2)),
        .sample_rate = le(view, 24, 4),
        .byte_rate = le(view, 28, 4),
        .block_align = static_cast<std::uint16_t>(le(view, 32, 2)),
        .bits_per_sample = static_cast<std::uint16_t>(le(view, 34, 2)),
    };
    // The first chunk after fmt starts at 12 + 8 + 16 = 36. With an 8-byte "strt" chunk there,
    // "data" is found at 52 and the samples start at 60.
    std::size_t at = 36;
    for (; at + 8 <= view.size() && view.substr(at, 4) != "data"; at += 8 + le(view, at + 4, 4))
        if (view.substr(at, 4) == "strt" && at + 16 <= view.size())
            wav.start_stamp = le(view, at + 8, 4) | std::uint64_t{le(view, at + 12, 4)} << 32;
    if (at + 8 > view.size()) return std::nullopt;
    wav.data_size = le(view, at + 4, 4);
    wav.header_size = static_cast<std::uint32_t>(at + 8);
    // Runs to the end of the file, whatever data_size says; an odd last byte is dropped.
    for (at += 8; at + 1 < view.size(); at += 2)
        wav.samples.push_back(static_cast<std::int16_t>(le(view, at, 2)));
    return wav;
}

int peak_of(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (const std::int16_t sample : samples) peak = std::max(peak, std::abs(int{sample}));
    return peak;
}

}  // namespace taliro::testing
