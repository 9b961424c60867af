// An HTTP answer's Content-Type and body, decoded to UTF-8 by the charset it names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/text_decoding.hpp"

// Splits the fuzz input into a header value and a body, then requires valid UTF-8 from decoding
// under whatever charset name the header yields.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    FuzzedDataProvider input(data, size);
    // Stops at 96 bytes or at a backslash not followed by another, so the body, which takes the
    // rest, must come second.
    const std::string content_type = input.ConsumeRandomLengthString(96);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const auto charset = taliro::charset_of(content_type);
    if (!charset) return 0;
    require(!charset->empty(), "a named charset is not empty");
    require(taliro::is_valid_utf8(taliro::decode_to_utf8(body, *charset)), "decoded text is UTF-8");
    return 0;
}
