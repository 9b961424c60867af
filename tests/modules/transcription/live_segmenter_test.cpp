#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/transcription/live_segmenter.hpp"
#include "support/audio.hpp"
#include "support/made_up_track.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::app_dir;
using testing::make_track_source;
using testing::Piece;
using testing::record_track;
using testing::TempDir;

struct SegmentedTrack {
    std::vector<TrackSegment> segments;
    std::uint64_t total_frames = 0;
};

// Records `source` into a new track as the capture does, letting the segmenter look after each
// second, then a few more times after the track stopped growing, then at Stop.
SegmentedTrack record_and_segment(const fs::path& source, const fs::path& track) {
    TrackSegmenter segmenter(app_dir(), track);
    SegmentedTrack run;
    const auto keep = [&](tl::expected<std::vector<TrackSegment>, std::string> closed) {
        ASSERT_TRUE(closed) << closed.error();
        run.segments.insert(run.segments.end(), closed->begin(), closed->end());
    };
    run.total_frames = record_track(source, track, [&] { keep(segmenter.poll()); });
    for (int i = 0; i < 3; ++i) keep(segmenter.poll());
    keep(segmenter.finish());
    keep(segmenter.finish());  // nothing is left to close twice
    return run;
}

TEST(TrackSegmenterTest, CutsEachFrameIntoExactlyOneSegmentAtPausesOrTheQuietestMoment) {
    struct Range {
        double from, to;  // seconds into the track where a cut may fall
    };
    const struct {
        std::string_view name;
        std::vector<Piece> pieces;
        std::vector<Range> cuts;
        int rate = 16000;
        int channels = 1;
    } cases[] = {
        // No pause for two minutes: the cut falls in the quietest 0.3 s before the cap.
        {"no pause",
         {{Piece::Noise, 100}, {Piece::Soft, 0.5}, {Piece::Noise, 49.5}},
         {{100.0, 100.5}}},
        // The pause begins just as the segment reaches its length.
        {"a pause exactly at the boundary",
         {{Piece::Noise, 30}, {Piece::Silence, 1}, {Piece::Noise, 39}},
         {{30.0, 31.0}}},
        {"silence only", {{Piece::Silence, 70}}, {{22.0, 23.0}, {45.0, 46.0}}},
        // A sound that outlasts the cap, softer than the speech before it.
        {"one long word at the cap",
         {{Piece::Noise, 95}, {Piece::Tone, 40}, {Piece::Noise, 15}},
         {{95.0, 120.0}}},
        // The second pause comes too late for the open segment, which closes at Stop.
        {"the tail at Stop",
         {{Piece::Noise, 20},
          {Piece::Silence, 0.5},
          {Piece::Noise, 24.5},
          {Piece::Silence, 0.5},
          {Piece::Noise, 3.5}},
         {{20.0, 20.5}}},
        // The device went after eight seconds; the segmenter keeps looking until Stop.
        {"a track that ends early", {{Piece::Noise, 8}}, {}},
        // A meeting's side at the capture's own format, so frames are not samples.
        {"stereo at 48 kHz",
         {{Piece::Noise, 25}, {Piece::Silence, 0.4}, {Piece::Noise, 10}},
         {{25.0, 25.4}},
         48000,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir.path() / "source.wav";
        make_track_source(source, c.pieces, c.rate, c.channels);
        const SegmentedTrack run = record_and_segment(source, dir.path() / "track.wav");
        const std::uint32_t rate = c.rate;

        ASSERT_EQ(run.segments.size(), c.cuts.size() + 1);
        std::uint64_t expected_first = 0;
        for (std::size_t i = 0; i < run.segments.size(); ++i) {
            const auto& segment = run.segments[i];
            EXPECT_EQ(segment.first_frame, expected_first) << "segment " << i;
            EXPECT_GT(segment.end_frame, segment.first_frame) << "segment " << i;
            EXPECT_LE(segment.end_frame - segment.first_frame,
                      std::uint64_t(kLiveSegmentCapSeconds * rate))
                << "segment " << i;
            expected_first = segment.end_frame;
            if (i < c.cuts.size()) {
                const double cut = static_cast<double>(segment.end_frame) / rate;
                EXPECT_GE(cut, c.cuts[i].from) << "cut " << i;
                EXPECT_LE(cut, c.cuts[i].to) << "cut " << i;
            }
        }
        EXPECT_EQ(expected_first, run.total_frames);
    }
}

TEST(TrackSegmenterTest, ClosesNothingBeforeTheTrackHasAHeader) {
    TempDir dir;
    TrackSegmenter segmenter(app_dir(), dir.path() / "not-yet.wav");
    const auto polled = segmenter.poll();
    ASSERT_TRUE(polled);
    EXPECT_TRUE(polled->empty());
    const auto finished = segmenter.finish();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->empty());
}

}  // namespace
}  // namespace taliro
