#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

// A stretch of near-silence in a recording, in seconds from its beginning.
struct Pause {
    double start = 0;
    double end = 0;
};

// The pauses ffmpeg's silencedetect filter reported in its diagnostic text, in order. A pause
// still open at the end of the text (silence up to the end of the file) ends at `duration`.
std::vector<Pause> parse_silences(std::string_view text, double duration);

// The pauses of at least 0.3 s in the file, found by decoding it once.
tl::expected<std::vector<Pause>, std::string> find_pauses(const std::filesystem::path& app_dir,
                                                          const std::filesystem::path& file,
                                                          double duration);

// The pauses of at least 0.3 s in `length` seconds of the file from `start` on, in seconds from
// the file's beginning; a pause still open at the stretch's end ends there.
tl::expected<std::vector<Pause>, std::string> find_pauses_between(
    const std::filesystem::path& app_dir, const std::filesystem::path& file, double start,
    double length);

// Where the chunks of a recording of `duration` seconds begin (0 first) so that none holds more
// than `max_chunk_seconds`: each cut lies in a pause within the last quarter of a chunk (at most
// 30 s) before the longest cut allowed, the latest such pause; without one, the cut falls exactly
// at the longest cut allowed. Cutting in a pause keeps words whole.
std::vector<double> cut_points(double duration, double max_chunk_seconds,
                               std::span<const Pause> pauses);

}  // namespace taliro
