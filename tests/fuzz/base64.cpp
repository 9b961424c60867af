// Base64 text as the page sends a recording.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = taliro::decode_base64(text);
    if (!decoded) {
        require(!decoded.error().empty(), "a refusal says why");
        return 0;
    }
    // Every four symbols hold three bytes, less one per "=".
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    require(decoded->size() == text.size() / 4 * 3 - padding, "the decoded length fits the text");
    return 0;
}
