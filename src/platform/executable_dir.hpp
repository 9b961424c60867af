#pragma once

#include <filesystem>

namespace taliro {

// The directory that holds the running program's own executable, symbolic links resolved; empty
// when the system cannot tell. Programs the application ships (ffmpeg) are looked up only there.
std::filesystem::path own_executable_dir();

}  // namespace taliro
