#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro {

// The charset parameter of a Content-Type value ("text/plain; charset=ISO-8859-1"), unquoted;
// nothing when the value names none.
std::optional<std::string> charset_of(std::string_view content_type);

// Decodes bytes in the named charset to UTF-8. Malformed sequences become U+FFFD, as in lossy
// decoders; the only failure is a charset that the system does not know.
tl::expected<std::string, std::string> decode_to_utf8(std::string_view bytes,
                                                      std::string_view charset);

}  // namespace taliro
