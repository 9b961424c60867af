#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

// Offsets beyond this many milliseconds between the two tracks of a meeting are taken for a
// measuring error and ignored.
inline constexpr std::int64_t kMaxTrackOffsetMs = 30'000;

// The offset the mix applies: `sys_lead_ms` itself, or 0 when its magnitude exceeds
// kMaxTrackOffsetMs (which is logged).
std::int64_t plausible_track_offset(std::int64_t sys_lead_ms);

// The filter graph that puts the microphone (input 0) on the left and the system audio (input 1)
// on the right, both 48 kHz mono, the system track cut by a positive offset or delayed by a
// negative one, and padded with silence at its end.
std::string mix_filter_graph(std::int64_t offset_ms);

// Mixes the two tracks into one stereo AAC file (192 kbit/s, 48 kHz, index at the front) as long
// as the microphone track. The inputs are left in place.
tl::expected<void, std::string> mix_to_stereo(const std::filesystem::path& app_dir,
                                              const std::filesystem::path& mic,
                                              const std::filesystem::path& system,
                                              const std::filesystem::path& output,
                                              std::int64_t sys_lead_ms);

// True when a mix lost more than two seconds against its longest input, which means something
// went wrong and the inputs must be kept.
bool mix_is_too_short(double mix_seconds, double longest_input_seconds);

// After a successful mix: deletes both sources unless the mix is too short for them (a failed
// measurement counts as 0 seconds), in which case they are kept and a line is logged. The system
// track counts as long as it lasts on the mix's time line, moved by the offset the mix applied:
// what it held before the microphone started is left out of the mix by design.
void consume_meeting_sources(const std::filesystem::path& app_dir, const std::filesystem::path& mic,
                             const std::filesystem::path& system,
                             const std::filesystem::path& mixed, std::int64_t applied_offset_ms);

// Splits a stereo meeting file into its left (microphone) and right (system) channels, each
// 16 kHz mono MP3 at 64 kbit/s, in one ffmpeg run.
tl::expected<void, std::string> split_channels(const std::filesystem::path& app_dir,
                                               const std::filesystem::path& mixed,
                                               const std::filesystem::path& mic_output,
                                               const std::filesystem::path& system_output);

}  // namespace taliro
