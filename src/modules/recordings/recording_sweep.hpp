#pragma once

#include <filesystem>
#include <optional>

namespace taliro {

// The start-up sweep of the temporary directory (not its subdirectories): deletes every derived
// recording file but system-audio captures, which count as primary recordings, and of the primary
// recordings keeps only the newest (the first listed on equal
// times), which it returns for recovery. Logs what it removed and kept; never fails.
std::optional<std::filesystem::path> cleanup_orphan_recordings(
    const std::filesystem::path& temp_dir);

}  // namespace taliro
