#include <gtest/gtest.h>

#include <chrono>

#include "modules/recordings/recording_sweep.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct Sweep {
    std::optional<fs::path> kept;
    std::string log;
};

Sweep sweep(const fs::path& dir) {
    CaptureStderr();
    auto kept = cleanup_orphan_recordings(dir);
    return {std::move(kept), GetCapturedStderr()};
}

void set_age(const fs::path& path, std::chrono::hours age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::string removed_line(std::size_t count, const fs::path& dir) {
    return "[taliro-companion] startup sweep: removed " + std::to_string(count) +
           " orphan file(s) from " + dir.string() + "\n";
}

std::string kept_line(const fs::path& path) {
    return "[taliro-companion] startup sweep: kept " + path.string() + " for recovery\n";
}

TEST(RecordingSweepTest, LeavesForeignFilesAloneWithoutALine) {
    TempDir dir;
    for (const auto* name : {"notes.txt", "taliro_companion", "taliro_companion.webm",
                             "xtaliro_companion_a_chunk_1.wav", "taliro_companionx_meeting.m4a"})
        write_bytes(dir / name, "x");
    write_bytes(dir / "sub" / "taliro_companion_a_chunk_1.wav", "in a subdirectory");

    const auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, std::nullopt);
    EXPECT_EQ(result.log, "");
    EXPECT_EQ(testing::file_names_in(dir.path()).size(), 6u);
    EXPECT_TRUE(fs::exists(dir / "sub" / "taliro_companion_a_chunk_1.wav"));
}

TEST(RecordingSweepTest, DeletesDerivedFilesWhateverTheirAge) {
    TempDir dir;
    write_bytes(dir / "taliro_companion_a_chunk_2.wav", "x");
    write_bytes(dir / "taliro_companion_b_system_norm.wav", "x");
    write_bytes(dir / "taliro_companion_c_meeting.m4a", "x");
    // A derived name that cannot be deleted is neither counted nor in the way.
    fs::create_directories(dir / "taliro_companion_d_norm.dir");

    const auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, std::nullopt);
    EXPECT_EQ(result.log, removed_line(3, dir.path()));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_a_chunk_2.wav"));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_b_system_norm.wav"));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_c_meeting.m4a"));
    EXPECT_TRUE(fs::exists(dir / "taliro_companion_d_norm.dir"));
}

TEST(RecordingSweepTest, KeepsASingleRecordingWithOnlyTheKeptLine) {
    TempDir dir;
    const auto recording = dir / "taliro_companion_9b2f7a56-1c3e-4d6f-8a9b-0c1d2e3f4a5b.webm";
    write_bytes(recording, "x");
    const auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, recording);
    EXPECT_EQ(result.log, kept_line(recording));
}

TEST(RecordingSweepTest, KeepsOnlyTheNewestRecording) {
    // Whatever order the directory lists them in, the newest survives.
    for (const int newest : {0, 1, 2}) {
        SCOPED_TRACE(newest);
        TempDir dir;
        std::vector<fs::path> recordings;
        for (int i = 0; i < 3; ++i) {
            recordings.push_back(dir / ("taliro_companion_" + std::to_string(i) + ".webm"));
            write_bytes(recordings.back(), "x");
            set_age(recordings.back(), std::chrono::hours(i == newest ? 1 : 5 + i));
        }
        write_bytes(dir / "taliro_companion_x_fixed.webm", "x");

        const auto result = sweep(dir.path());
        EXPECT_EQ(result.kept, recordings[newest]);
        EXPECT_EQ(result.log, removed_line(3, dir.path()) + kept_line(recordings[newest]));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::exists(recordings[i]), i == newest);
    }
}

// A capture whose session was killed is all that is left of its meeting.
TEST(RecordingSweepTest, ASystemCaptureCompetesForRecoveryLikeARecording) {
    for (const bool capture_is_newer : {true, false}) {
        SCOPED_TRACE(capture_is_newer);
        TempDir dir;
        const auto capture = dir / "taliro_companion_1b4e_system.wav";
        const auto recording = dir / "taliro_companion_2c5f.webm";
        write_bytes(capture, "x");
        write_bytes(recording, "x");
        set_age(capture, std::chrono::hours(capture_is_newer ? 1 : 2));
        set_age(recording, std::chrono::hours(capture_is_newer ? 2 : 1));

        const auto result = sweep(dir.path());
        const auto& newer = capture_is_newer ? capture : recording;
        EXPECT_EQ(result.kept, newer);
        EXPECT_EQ(result.log, removed_line(1, dir.path()) + kept_line(newer));
        EXPECT_EQ(testing::file_names_in(dir.path()),
                  std::vector<std::string>{newer.filename().string()});
    }
}

TEST(RecordingSweepTest, AnUnreadableDirectoryMeansNoSweep) {
    TempDir dir;
    const auto result = sweep(dir / "missing");
    EXPECT_EQ(result.kept, std::nullopt);
    EXPECT_EQ(result.log, "");
}

}  // namespace
}  // namespace taliro
