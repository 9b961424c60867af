#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "modules/capture/wav_writer.hpp"
#include "modules/transcription/pauses.hpp"

namespace taliro {

// A segment closes once it holds this much audio, at its latest pause up to this length, else at
// its first pause after it, so the text keeps up with the recording by about this much.
inline constexpr double kLiveSegmentSeconds = 30;
// No pause nearer a segment's first sample than this ends it: shorter uploads cost more than
// they win.
inline constexpr double kLiveSegmentFloorSeconds = 15;
// A segment that reaches this length without a pause closes at its quietest moment within its last
// kLiveQuietSearchSeconds.
inline constexpr double kLiveSegmentCapSeconds = 120;
inline constexpr double kLiveQuietSearchSeconds = 30;
// The stretch whose loudness decides the quietest moment, as long as the shortest pause.
inline constexpr double kLiveQuietWindowSeconds = 0.3;

// A stretch of one track in frames (one sample of every channel) from its first: the frames from
// `first_frame` up to, not including, `end_frame`.
struct TrackSegment {
    std::uint64_t first_frame = 0;
    std::uint64_t end_frame = 0;

    friend bool operator==(const TrackSegment&, const TrackSegment&) = default;
};

// Where a segment closes in a pause: the middle of a pause's part between the floor and `until`
// (frames), the latest up to kLiveSegmentSeconds or else the first after it; nothing without
// such a pause.
std::optional<std::uint64_t> pause_cut(std::uint64_t first_frame, std::uint64_t until,
                                       std::uint32_t sample_rate, std::span<const Pause> pauses);

// The middle of the quietest kLiveQuietWindowSeconds among `frames` interleaved frames (the latest
// of equally quiet ones), as an index into them.
std::uint64_t quietest_moment(std::span<const std::int16_t> samples, std::uint16_t channels,
                              std::uint32_t sample_rate);

// Cuts a WAV track into segments while it is recorded, reading only what its header says the file
// holds: every frame belongs to exactly one segment, in order, with no overlap and no gap, so the
// segments' lengths add up to the track's.
class TrackSegmenter {
  public:
    TrackSegmenter(std::filesystem::path ffmpeg_dir, std::filesystem::path track);

    // The segments that closed since the last call, judged by what the file holds now. A track
    // whose header cannot be read yet (not created, still empty) closes none.
    tl::expected<std::vector<TrackSegment>, std::string> poll();

    // Once the track has ended: every segment still to close, the last one ending at the file's
    // last whole frame.
    tl::expected<std::vector<TrackSegment>, std::string> finish();

    // Where the open segment begins.
    std::uint64_t open_first_frame() const { return m_first_frame; }
    // The track's sample rate, once its header has been read.
    std::optional<std::uint32_t> sample_rate() const;

  private:
    // Closes as many segments as the rule allows among `available` frames.
    tl::expected<std::vector<TrackSegment>, std::string> close_ready(std::uint64_t available);
    tl::expected<std::optional<std::uint64_t>, std::string> next_cut(std::uint64_t available);
    tl::expected<std::uint64_t, std::string> quietest_between(std::uint64_t from,
                                                              std::uint64_t until);

    std::filesystem::path m_ffmpeg_dir;
    std::filesystem::path m_track;
    std::optional<capture::WavLayout> m_layout;
    std::uint64_t m_first_frame = 0;
};

}  // namespace taliro
