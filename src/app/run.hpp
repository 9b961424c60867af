#pragma once

#include <span>

namespace taliro {

// The process entry: picks the mode from the command line and returns the exit status.
int run(std::span<char*> argv);

}  // namespace taliro
