/*
 * Resolves /proc/self/exe and drops the file name; a failed read gives an empty path.
 */
#include "platform/executable_dir.hpp"

namespace taliro {

std::filesystem::path own_executable_dir() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : executable.parent_path();
}

}  // namespace taliro
