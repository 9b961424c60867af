#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro {

// Decodes standard base64 (RFC 4648 alphabet, "=" padding required, no white space). The error
// text names what is wrong and where, for example "Invalid symbol 45, offset 3.".
tl::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace taliro
