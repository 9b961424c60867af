#pragma once

#include <filesystem>

#include "error/taliro_error.hpp"
#include "platform/app_paths.hpp"

namespace taliro {

// The guard in front of every command that deletes or processes a recording by path: the path
// must hold no NUL byte, the name as passed and the name of the file it resolves to must carry
// the recording prefix, and the path, with every symbolic link followed, must lie inside the
// temporary directory (also resolved; a failed lookup of it is reported in its turn). Answers the
// resolved path, which is what callers act on, or a ValidationError.
Result<std::filesystem::path> ensure_temp_recording(const std::filesystem::path& path,
                                                    const TempDirLookup& temp_dir);

}  // namespace taliro
