#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace taliro {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, the way lossy decoders do it.
std::string to_valid_utf8(std::string_view bytes);

// The error of reading text that is not UTF-8; its message is "stream did not contain valid
// UTF-8".
std::error_code invalid_utf8_error();

}  // namespace taliro
