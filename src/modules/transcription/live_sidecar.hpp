#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro {

// One segment of a track as it was cut while recording, with its text once the service gave it.
// The frames are the segment's own, so its times are found from its first frame and the track's
// start, never from the segments before it.
struct LiveSegmentRecord {
    std::uint64_t first_frame = 0;
    std::uint64_t end_frame = 0;
    std::uint32_t tries = 0;               // uploads made for it so far
    std::optional<Transcript> transcript;  // absent until it is transcribed

    static constexpr auto kWire = wire_record(
        "LiveSegmentRecord", field("firstFrame", &LiveSegmentRecord::first_frame),
        field("endFrame", &LiveSegmentRecord::end_frame), field("tries", &LiveSegmentRecord::tries),
        field("transcript", &LiveSegmentRecord::transcript));
};

// The live transcript of one track, kept beside it: which recording it belongs to (its file name
// and first sample's time), at which rate its frames count, and every segment closed so far in
// order, each following the one before without a gap.
struct LiveSidecar {
    std::uint32_t version = 1;
    std::string track;  // the track's file name
    std::uint32_t sample_rate = 0;
    std::uint64_t started_at_epoch_ms = 0;
    std::vector<LiveSegmentRecord> segments;

    static constexpr auto kWire = wire_record(
        "LiveSidecar", field("version", &LiveSidecar::version), field("track", &LiveSidecar::track),
        field("sampleRate", &LiveSidecar::sample_rate),
        field("startedAtEpochMs", &LiveSidecar::started_at_epoch_ms),
        field("segments", &LiveSidecar::segments));
};

// "<track file name>.live.json" beside the track.
std::filesystem::path live_sidecar_path(const std::filesystem::path& track);

// Writes the sidecar beside its track as one step (a new file renamed over the old), readable by
// the user alone; the error is the operating system's text.
tl::expected<void, std::string> write_live_sidecar(const std::filesystem::path& track,
                                                   const LiveSidecar& sidecar);

// Deletes a track's sidecar and any half-written one, ignoring files already gone.
void remove_live_sidecar(const std::filesystem::path& track);

// The transcripts of the sidecar's segments on the track's time line, merged as the parts of a
// file cut after Stop are, or nothing while any segment lacks its text.
std::optional<Transcript> assemble_live_transcript(const LiveSidecar& sidecar);

}  // namespace taliro
