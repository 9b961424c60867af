#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/transcription/live_sidecar.hpp"

namespace taliro::testing {

// The start time the tracks of these tests are stamped with.
inline constexpr std::uint64_t kTrackStartedAtEpochMs = 1'700'000'000'000;

// A sound sidecar of a 16 kHz track of `frames` frames named `track_name`: its first third
// transcribed ("so far"), its second third closed without text, its last third never closed.
LiveSidecar sound_sidecar(std::string_view track_name, std::uint64_t frames);

// One way a sidecar can be unfit for its track: the text written beside the track, made from a
// sound sidecar (nothing: no sidecar at all).
struct SidecarFault {
    std::string_view name;
    std::function<std::optional<std::string>(const LiveSidecar& sound)> text;
};

// Missing, truncated, damaged, another recording's, segments out of order, overlapping, with a
// gap, past the recording's end, at another sample rate, of another version.
const std::vector<SidecarFault>& sidecar_faults();

// Writes a sidecar's text beside `track`, or removes any there for nothing.
void put_sidecar_text(const std::filesystem::path& track, const std::optional<std::string>& text);

}  // namespace taliro::testing
