#pragma once

#include <filesystem>

#include "error/taliro_error.hpp"

namespace taliro {

// The guard in front of every command that deletes or processes a recording by path: the name
// as passed must carry the recording prefix, and the path, with every symbolic link followed,
// must lie inside the temporary directory (also resolved). Answers the resolved path, which is
// what callers act on, or a ValidationError.
Result<std::filesystem::path> ensure_temp_recording(const std::filesystem::path& path,
                                                    const std::filesystem::path& temp_dir);

}  // namespace taliro
