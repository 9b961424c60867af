#pragma once

#include <optional>
#include <string_view>

namespace taliro {

// Encodings of the WHATWG Encoding Standard that the system's converter (iconv) lacks.
inline constexpr std::string_view kReplacementEncoding = "replacement";
inline constexpr std::string_view kUserDefinedEncoding = "x-user-defined";

// The converter's name for the encoding a WHATWG label names (ASCII case and surrounding white
// space ignored), or one of the two names above; nothing when the standard lists no such label. The
// standard's reading wins where the converter's own differs: "latin1" and "us-ascii" are
// windows-1252, "shift_jis" is windows-31j, "utf-16" is little-endian.
std::optional<std::string_view> converter_name_for_label(std::string_view label);

}  // namespace taliro
