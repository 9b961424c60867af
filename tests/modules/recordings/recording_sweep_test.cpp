#include <gtest/gtest.h>

#include <chrono>

#include "modules/recordings/recording_sweep.hpp"
#include "modules/recordings/recovery_offers.hpp"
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
    std::optional<fs::path> system_track;
    std::string log;
};

Sweep sweep(const fs::path& dir) {
    CaptureStderr();
    const auto kept = cleanup_orphan_recordings(dir);
    auto log = GetCapturedStderr();
    if (!kept) return {std::nullopt, std::nullopt, std::move(log)};
    return {kept->path, kept->system_track, std::move(log)};
}

void set_age(const fs::path& path, std::chrono::milliseconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::string removed_line(std::size_t count, const fs::path& dir) {
    return "[taliro-companion] startup sweep: removed " + std::to_string(count) +
           " orphan file(s) from " + dir.string() + "\n";
}

// The files a sweep left, but for its list of open recovery offers.
std::vector<std::string> left_in(const fs::path& dir) {
    auto names = testing::file_names_in(dir);
    std::erase(names, kRecoveryOffersFile);
    return names;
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
    EXPECT_EQ(left_in(dir.path()).size(), 6u);
    EXPECT_TRUE(fs::exists(dir / "sub" / "taliro_companion_a_chunk_1.wav"));
}

TEST(RecordingSweepTest, DeletesDerivedFilesWhateverTheirAge) {
    TempDir dir;
    write_bytes(dir / "taliro_companion_a_chunk_2.wav", "x");
    write_bytes(dir / "taliro_companion_b_system_norm.wav", "x");
    write_bytes(dir / "taliro_companion_c_meeting.partial.m4a", "x");
    // A derived name that cannot be deleted is neither counted nor in the way.
    fs::create_directories(dir / "taliro_companion_d_norm.dir");

    const auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, std::nullopt);
    EXPECT_EQ(result.log, removed_line(3, dir.path()));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_a_chunk_2.wav"));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_b_system_norm.wav"));
    EXPECT_FALSE(fs::exists(dir / "taliro_companion_c_meeting.partial.m4a"));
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
        EXPECT_EQ(left_in(dir.path()), std::vector<std::string>{newer.filename().string()});
    }
}

// A meeting killed before its mix leaves two tracks that end together; both are its recording.
TEST(RecordingSweepTest, TwoTracksThatEndedTogetherAreKeptAsOneMeeting) {
    using std::chrono::milliseconds;
    const struct {
        milliseconds microphone_age;
        milliseconds system_age;
        bool one_meeting;
    } cases[] = {
        {milliseconds(0), milliseconds(700), true},
        {milliseconds(900), milliseconds(0), true},
        {milliseconds(0), milliseconds(4'000), true},
        // Seconds apart: two separate recordings, of which only the newer survives.
        {milliseconds(0), milliseconds(9'000), false},
        {milliseconds(9'000), milliseconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.microphone_age.count() << " / " << c.system_age.count());
        TempDir dir;
        const auto microphone = dir / "taliro_companion_9a.wav";
        const auto system = dir / "taliro_companion_4c_system.wav";
        const auto earlier = dir / "taliro_companion_7d.webm";
        for (const auto& path : {microphone, system, earlier}) write_bytes(path, "x");
        set_age(microphone, std::chrono::hours(1) + c.microphone_age);
        set_age(system, std::chrono::hours(1) + c.system_age);
        set_age(earlier, std::chrono::hours(3));

        const auto result = sweep(dir.path());
        if (c.one_meeting) {
            EXPECT_EQ(result.kept, microphone);
            EXPECT_EQ(result.system_track, system);
            EXPECT_EQ(result.log,
                      removed_line(1, dir.path()) + kept_line(microphone) + kept_line(system));
        } else {
            const auto& newer = c.microphone_age < c.system_age ? microphone : system;
            EXPECT_EQ(result.kept, newer);
            EXPECT_EQ(result.system_track, std::nullopt);
            EXPECT_EQ(result.log, removed_line(2, dir.path()) + kept_line(newer));
        }
        EXPECT_FALSE(fs::exists(earlier));
    }
}

TEST(RecordingSweepTest, ALiveTranscriptStaysWithItsTrackAndGoesWithIt) {
    TempDir dir;
    const auto microphone = dir / "taliro_companion_9a.wav";
    const auto system = dir / "taliro_companion_4c_system.wav";
    const auto earlier = dir / "taliro_companion_7d.wav";
    for (const auto& path : {microphone, system, earlier}) write_bytes(path, "x");
    set_age(earlier, std::chrono::hours(3));
    const std::vector<std::string> kept_sidecars = {"taliro_companion_9a.wav.live.json",
                                                    "taliro_companion_4c_system.wav.live.json"};
    const std::vector<std::string> swept_sidecars = {
        "taliro_companion_7d.wav.live.json",      // its track is swept
        "taliro_companion_9a.wav.live.json.tmp",  // cut off while being written
        "taliro_companion_gone.wav.live.json",    // its track is gone
        "taliro_companion_.live.json"};           // belongs to no track
    for (const auto& name : kept_sidecars) write_bytes(dir / name, "{}");
    for (const auto& name : swept_sidecars) write_bytes(dir / name, "{}");

    const auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, microphone);
    EXPECT_EQ(result.system_track, system);
    EXPECT_EQ(left_in(dir.path()),
              (std::vector<std::string>{
                  "taliro_companion_4c_system.wav", "taliro_companion_4c_system.wav.live.json",
                  "taliro_companion_9a.wav", "taliro_companion_9a.wav.live.json"}));
}

// Once mixed, the tracks are deleted and the mix is the meeting's only copy; a mix cut off
// half-way is not playable, and its tracks are still there.
TEST(RecordingSweepTest, AFinishedMixIsKeptAndAnUnfinishedOneGivesWayToItsTracks) {
    TempDir dir;
    const auto finished = dir / "taliro_companion_1e_meeting.m4a";
    write_bytes(finished, "x");
    write_bytes(dir / "taliro_companion_2f.webm", "x");
    set_age(dir / "taliro_companion_2f.webm", std::chrono::hours(2));
    auto result = sweep(dir.path());
    EXPECT_EQ(result.kept, finished);
    EXPECT_EQ(result.system_track, std::nullopt);
    EXPECT_EQ(left_in(dir.path()), std::vector<std::string>{finished.filename().string()});

    TempDir cut_off;
    const auto microphone = cut_off / "taliro_companion_3a.wav";
    const auto system = cut_off / "taliro_companion_3b_system.wav";
    for (const auto& path : {microphone, system}) {
        write_bytes(path, "x");
        set_age(path, std::chrono::seconds(30));
    }
    write_bytes(cut_off / "taliro_companion_3c_meeting.partial.m4a", "x");
    result = sweep(cut_off.path());
    EXPECT_EQ(result.kept, microphone);
    EXPECT_EQ(result.system_track, system);
    EXPECT_EQ(left_in(cut_off.path()).size(), 2u);
}

// A mix is named after its system track. Only a mix that came out shorter than its tracks leaves
// them there, and then the tracks are the meeting: they are kept as a pair, however much newer the
// mix is. A pair left by another meeting does not displace a later mix.
TEST(RecordingSweepTest, AFinishedMixGivesWayToItsOwnTracksOnly) {
    const struct {
        std::string name;
        std::string mix;
        std::chrono::seconds tracks_age;
        bool tracks_kept;
    } cases[] = {
        {"its own tracks, just before it", "taliro_companion_4b_meeting.m4a",
         std::chrono::seconds(30), true},
        {"its own tracks, long before it", "taliro_companion_4b_meeting.m4a", std::chrono::hours(2),
         true},
        {"another meeting's tracks", "taliro_companion_5e_meeting.m4a", std::chrono::seconds(30),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto microphone = dir / "taliro_companion_4a.wav";
        const auto system = dir / "taliro_companion_4b_system.wav";
        const auto mix = dir / c.mix;
        for (const auto& path : {microphone, system, mix}) write_bytes(path, "x");
        set_age(microphone, c.tracks_age + std::chrono::seconds(1));
        set_age(system, c.tracks_age);

        const auto result = sweep(dir.path());
        if (c.tracks_kept) {
            EXPECT_EQ(result.kept, microphone);
            EXPECT_EQ(result.system_track, system);
            EXPECT_EQ(result.log,
                      removed_line(1, dir.path()) + kept_line(microphone) + kept_line(system));
            EXPECT_FALSE(fs::exists(mix));
        } else {
            EXPECT_EQ(result.kept, mix);
            EXPECT_EQ(result.system_track, std::nullopt);
            EXPECT_EQ(left_in(dir.path()), std::vector<std::string>{mix.filename().string()});
        }
    }
}

// A start offered a recording; instead of answering, the user recorded again, and the application
// stopped before that one was done with. Neither is lost: the next start offers the newer one and
// keeps the older one, which is offered once the newer one is answered.
TEST(RecordingSweepTest, AnOfferNeverAnsweredIsKeptUntilItIsAnswered) {
    using std::chrono::hours;
    TempDir dir;
    const auto first = dir / "taliro_companion_1.webm";
    const auto first_system = dir / "taliro_companion_1_system.wav";
    write_bytes(first, "x");
    write_bytes(first_system, "x");
    set_age(first, hours(3));
    set_age(first_system, hours(3));
    EXPECT_EQ(sweep(dir.path()).system_track, first_system);

    const auto second = dir / "taliro_companion_2.webm";
    write_bytes(second, "x");
    set_age(second, hours(2));
    write_bytes(dir / "taliro_companion_2_chunk_1.wav", "a working file");
    const auto both = sweep(dir.path());
    EXPECT_EQ(both.kept, second);
    EXPECT_EQ(both.system_track, std::nullopt);
    EXPECT_EQ(both.log, removed_line(1, dir.path()) + kept_line(second) + kept_line(first) +
                            kept_line(first_system));
    EXPECT_TRUE(fs::exists(first) && fs::exists(first_system));

    // The newer one answered and used up: the meeting is offered again, whole.
    close_recovery_offer(dir.path(), {second, std::nullopt});
    fs::remove(second);
    const auto older = sweep(dir.path());
    EXPECT_EQ(older.kept, first);
    EXPECT_EQ(older.system_track, first_system);

    // Once answered (taken over by the page), it is one recording among others again.
    close_recovery_offer(dir.path(), {first, first_system});
    const auto third = dir / "taliro_companion_3.webm";
    write_bytes(third, "x");
    set_age(third, hours(1));
    EXPECT_EQ(sweep(dir.path()).kept, third);
    EXPECT_FALSE(fs::exists(first) || fs::exists(first_system));
}

TEST(RecordingSweepTest, AnUnreadableDirectoryMeansNoSweep) {
    TempDir dir;
    const auto result = sweep(dir / "missing");
    EXPECT_EQ(result.kept, std::nullopt);
    EXPECT_EQ(result.log, "");
}

}  // namespace
}  // namespace taliro
