#pragma once

#include <string_view>

namespace taliro {

// Writes one diagnostic line (the text plus a line feed) to standard error in a single write, so
// that lines from different threads never interleave. The text carries its own bracketed prefix.
void write_diagnostic_line(std::string_view line);

}  // namespace taliro
