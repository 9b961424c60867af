/*
 * Copies the line and its line feed into one buffer, then writes and flushes it on stderr.
 */
#include "base/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace taliro {

void write_diagnostic_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace taliro
