#pragma once

#include <filesystem>
#include <optional>

#include "modules/transcription/live_sidecar.hpp"

namespace taliro {

// The sidecar kept beside `track`, when it belongs to that very recording and is sound; nothing
// when it is missing, damaged, another recording's or at odds with the track, so that the whole
// track is sent as if there were none. Never fails otherwise: a sidecar only ever saves work.
std::optional<LiveSidecar> read_live_sidecar(const std::filesystem::path& track);

}  // namespace taliro
