// ffmpeg's diagnostic text, whose "Duration:" line gives an audio file's length.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "modules/transcription/chunker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto seconds = taliro::parse_header_duration(text))
        taliro::fuzz::require(std::isfinite(*seconds), "a duration is a finite number");
    return 0;
}
