#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taliro {

// The charset parameter of a Content-Type value ("text/plain; charset=ISO-8859-1"), unquoted;
// nothing when the value names none.
std::optional<std::string> charset_of(std::string_view content_type);

// Decodes bytes in the named charset to UTF-8. Labels are read as the WHATWG Encoding Standard
// reads them (as browsers do: "latin1" is windows-1252, "ks_c_5601-1987" is EUC-KR); a label it
// does not list is passed to the system's converter, and one unknown there too is read as UTF-8.
// Malformed sequences become U+FFFD, as in lossy decoders, so decoding never fails.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace taliro
