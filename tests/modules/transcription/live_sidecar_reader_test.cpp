/*
 * Checks that a track's live sidecar is read back only when it fits the track beside it, and that
 * any other one counts as absent, not as an error.
 */
#include <gtest/gtest.h>

#include "modules/transcription/live_sidecar_reader.hpp"
#include "support/live_sidecar_faults.hpp"
#include "support/made_up_track.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::Piece;
using testing::TempDir;

// The path is built from dir, so dir must stay declared before it; members are initialized in that
// order.
struct Track {
    TempDir dir;
    fs::path path = dir / "taliro_companion_talk.wav";
    std::uint64_t frames = 0;

    explicit Track(std::optional<std::uint64_t> stamp = testing::kTrackStartedAtEpochMs) {
        testing::make_track_source(dir / "source.wav", {{Piece::Noise, 3}});
        frames = testing::record_track(dir / "source.wav", path, {}, stamp);
    }
};

TEST(LiveSidecarReaderTest, ASoundSidecarOfItsOwnTrackIsReadAsWritten) {
    Track track;
    const LiveSidecar sound = testing::sound_sidecar(track.path.filename().string(), track.frames);
    ASSERT_TRUE(write_live_sidecar(track.path, sound));
    const auto read = read_live_sidecar(track.path);
    ASSERT_TRUE(read);
    // The two are compared in their wire form, the form in which they are stored.
    EXPECT_EQ(to_wire(*read), to_wire(sound));
}

TEST(LiveSidecarReaderTest, AnUnfitSidecarIsIgnoredAndNeverAnError) {
    Track track;
    const LiveSidecar sound = testing::sound_sidecar(track.path.filename().string(), track.frames);
    for (const auto& fault : testing::sidecar_faults()) {
        SCOPED_TRACE(fault.name);
        testing::put_sidecar_text(track.path, fault.text(sound));
        EXPECT_FALSE(read_live_sidecar(track.path));
        EXPECT_TRUE(fs::exists(track.path)) << "the track itself is never touched";
    }
}

TEST(LiveSidecarReaderTest, ATrackWithoutAStartTimeCannotVouchForItsSidecar) {
    Track track(std::nullopt);
    // This sidecar is built like the one accepted in the first test, so the missing start time in
    // the track is what makes the reader turn it down.
    ASSERT_TRUE(write_live_sidecar(
        track.path, testing::sound_sidecar(track.path.filename().string(), track.frames)));
    EXPECT_FALSE(read_live_sidecar(track.path));
}

}  // namespace
}  // namespace taliro
