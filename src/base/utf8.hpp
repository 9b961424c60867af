#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace taliro {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, the way lossy decoders do it.
std::string to_valid_utf8(std::string_view bytes);

// The largest length of at most `max_bytes` at which `text` can be cut without splitting a
// character: a cut inside a multi-byte sequence moves back to the sequence's first byte.
std::size_t utf8_boundary_at_or_below(std::string_view text, std::size_t max_bytes);

// The error of reading text that is not UTF-8; its message is "stream did not contain valid
// UTF-8".
std::error_code invalid_utf8_error();

}  // namespace taliro
