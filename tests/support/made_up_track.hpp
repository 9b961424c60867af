#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace taliro::testing {

// One stretch of made-up audio: loud noise (speech without a pause), soft noise (quieter, still
// no pause), a steady tone (one long word) or digital silence (a pause).
struct Piece {
    enum Kind { Noise, Soft, Tone, Silence } kind;
    double seconds;
};

// The pieces one after another, as a 16-bit WAV file of `channels` channels.
void make_track_source(const std::filesystem::path& output, const std::vector<Piece>& pieces,
                       int rate = 16000, int channels = 1);

// Records `source` into a new `track` a second at a time as the capture does (its header brought
// up to date after each second), calling `after_second` after each, and closes the track. With
// `started_at_epoch_ms`, the track carries that time in its start chunk, as a core capture's does.
// Answers the number of frames written.
std::uint64_t record_track(const std::filesystem::path& source, const std::filesystem::path& track,
                           const std::function<void()>& after_second = {},
                           std::optional<std::uint64_t> started_at_epoch_ms = std::nullopt);

}  // namespace taliro::testing
