#pragma once

#include <filesystem>
#include <optional>

#include "modules/recordings/recovered_recording_state.hpp"

namespace taliro {

// The start-up sweep of the temporary directory (not its subdirectories). It deletes every working
// file and keeps, for recovery, the newest of what holds a recording of its own: the page's
// recordings and the core's microphone captures, system-audio captures and finished meeting mixes
// (the first listed on equal times). A microphone recording and a system-audio capture that
// stopped within a few seconds of each other are one meeting cut off before its mix, and are kept
// together. A recording offered for recovery at an earlier start and never answered is kept as
// well, and stays listed as offered with the newest (see recovery_offers.hpp). Everything else is
// deleted. Logs what it removed and kept; never fails.
std::optional<KeptRecording> cleanup_orphan_recordings(const std::filesystem::path& temp_dir);

}  // namespace taliro
