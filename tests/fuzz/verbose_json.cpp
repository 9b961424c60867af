// A transcription answer in the verbose JSON form, as the cloud or a provider sends it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"
#include "fuzz/fuzz_check.hpp"
#include "modules/transcription/verbose_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto transcript = taliro::parse_verbose_json(body);
    if (!transcript) {
        require(!transcript.error().display().empty(), "a refused answer says why");
        return 0;
    }
    // What the parser accepts came from JSON, which only holds valid UTF-8.
    require(taliro::is_valid_utf8(transcript->text), "the text is UTF-8");
    for (const auto& segment : transcript->segments)
        require(taliro::is_valid_utf8(segment.text), "a segment's text is UTF-8");
    return 0;
}
