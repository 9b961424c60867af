/*
 * Mixes a microphone recording and a system-audio capture into one stereo file and splits it
 * again, using real audio made by ffmpeg. record_meeting writes the two sources into the core's
 * temporary directory, mix_args turns them into command arguments, and the tests then look at the
 * files left on disk as much as at the answers. Sources may be deleted only when the mix is as
 * long as the longest of them, and a failed or refused command must leave no output. File names
 * matter throughout, because the commands check them and derive their output names from them.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "modules/recordings/recording_sweep.hpp"
#include "support/audio.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::audio_stream_line;
using testing::generate_audio;
using testing::mean_volume_db;
using testing::TestCore;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// ffmpeg's anullsrc has no end of its own; silence() adds the duration that stops it.
constexpr std::string_view kSilence = "anullsrc=channel_layout=mono:sample_rate=48000";

std::string tone(double seconds) {
    return fmt::format("sine=frequency=440:sample_rate=48000:duration={}", seconds);
}

std::string silence(double seconds) {
    return fmt::format("{}:duration={}", kSilence, seconds);
}

// A meeting as the page leaves it in the temporary directory: a microphone recording and a
// system-audio capture.
struct MeetingTracks {
    fs::path mic;
    fs::path system;
};

// The names are not free: the commands refuse names that are not a recording's, and the part
// before _system.wav becomes the start of the mix's name. The tracks also differ in format, mono
// Opus in WebM against stereo WAV, so the mix has to bring them together.
MeetingTracks record_meeting(const fs::path& temp, const std::string& mic_source,
                             const std::string& system_source) {
    MeetingTracks tracks{temp / "taliro_companion_m.webm", temp / "taliro_companion_s_system.wav"};
    generate_audio(tracks.mic, mic_source, {"-c:a", "libopus"});
    generate_audio(tracks.system, system_source, {"-ac", "2"});
    return tracks;
}

// sysLeadMs is how much earlier the system track started than the microphone; it is negative when
// the system track started later.
json mix_args(const MeetingTracks& tracks, std::int64_t lead_ms = 0) {
    return {{"micPath", tracks.mic.string()},
            {"systemPath", tracks.system.string()},
            {"sysLeadMs", lead_ms}};
}

TEST(MeetingAudioTest, MixPutsTheMicrophoneLeftAndTheSystemRightAndSplitTakesThemApart) {
    // One track speaks and the other is silent, in both arrangements, so swapped channels or one
    // side copied into both would show in the volumes.
    const struct { bool mic_speaks; } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mic_speaks ? "microphone speaks" : "other side speaks");
        TestCore core;
        const auto tracks = record_meeting(core.temp_dir(), c.mic_speaks ? tone(2) : silence(2),
                                           c.mic_speaks ? silence(2) : tone(2));

        const fs::path mixed = core.ok("mix_meeting_audio", mix_args(tracks)).get<std::string>();
        EXPECT_EQ(mixed.parent_path(), core.temp_dir());
        // Named after its system track.
        EXPECT_EQ(mixed.filename(), "taliro_companion_s_meeting.m4a");
        const auto mixed_stream = audio_stream_line(mixed);
        EXPECT_NE(mixed_stream.find("aac"), std::string::npos) << mixed_stream;
        EXPECT_NE(mixed_stream.find("48000 Hz, stereo"), std::string::npos) << mixed_stream;
        // The mix is as long as its sources, so it takes their place.
        EXPECT_FALSE(fs::exists(tracks.mic));
        EXPECT_FALSE(fs::exists(tracks.system));

        // The raw body shows that localPath comes first; the parsed form below sorts its keys and
        // loses that order.
        const auto answer = core.call("split_meeting_audio", {{"mixedPath", mixed.string()}});
        EXPECT_TRUE(answer.body.starts_with(R"({"localPath":)")) << answer.body;
        const auto split = json::parse(answer.body);
        const std::string stem = mixed.stem();
        EXPECT_EQ(split,
                  json({{"localPath", (core.temp_dir() / (stem + "_micsplit.mp3")).string()},
                        {"remotePath", (core.temp_dir() / (stem + "_syssplit.mp3")).string()}}));
        const fs::path local = split["localPath"].get<std::string>();
        const fs::path remote = split["remotePath"].get<std::string>();
        EXPECT_NE(audio_stream_line(local).find("mp3, 16000 Hz"), std::string::npos);
        // Only the user can read the meeting.
        for (const auto& file : {mixed, local, remote})
            EXPECT_EQ(fs::status(file).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write)
                << file;
        // The microphone was mixed to the left and comes back as the local file. Above -30 dB
        // against below -80 dB leaves room for codec noise but not for one channel leaking into
        // the other.
        const double speaking = mean_volume_db(c.mic_speaks ? local : remote);
        const double quiet = mean_volume_db(c.mic_speaks ? remote : local);
        EXPECT_GT(speaking, -30);
        EXPECT_LT(quiet, -80);
        // Splitting reads the mix and leaves it in place.
        EXPECT_TRUE(fs::exists(mixed));
    }
}

TEST(MeetingAudioTest, EveryOffsetGivesAMixAsLongAsTheMicrophone) {
    // With 1-second tracks, leads of 1234 and 40000 ms mean that the system track ended before the
    // microphone began, and -250 means that it began a quarter of a second after it. The mix lasts
    // 1 second in each case.
    for (const std::int64_t lead_ms : {1234, -250, 40000}) {
        SCOPED_TRACE(lead_ms);
        TestCore core;
        const auto tracks = record_meeting(core.temp_dir(), tone(1), tone(1));
        // Keeps the core's log lines out of the test output; their text is not checked here.
        CaptureStderr();
        const auto mixed = core.ok("mix_meeting_audio", mix_args(tracks, lead_ms));
        GetCapturedStderr();
        ASSERT_TRUE(mixed.is_string());
        const auto duration = testing::ffmpeg_stderr({"-i", mixed.get<std::string>()});
        // The prefix accepts 1.00 to 1.09 s, which leaves room for encoder padding.
        EXPECT_NE(duration.find("Duration: 00:00:01.0"), std::string::npos) << duration;
    }
}

TEST(MeetingAudioTest, AMixShorterThanItsLongestSourceKeepsTheSources) {
    TestCore core;
    // The mix follows the microphone's length, so it holds about 1 s and the last 3 s of the
    // system track exist only in the source.
    const auto tracks = record_meeting(core.temp_dir(), tone(1), tone(4));
    CaptureStderr();
    const auto mixed = core.ok("mix_meeting_audio", mix_args(tracks));
    const std::string log = GetCapturedStderr();
    EXPECT_TRUE(mixed.is_string());
    EXPECT_TRUE(fs::exists(tracks.mic));
    EXPECT_TRUE(fs::exists(tracks.system));
    // regex_match has to cover the whole log, so a second line from the mix would fail the test
    // too.
    EXPECT_TRUE(std::regex_match(log, std::regex("\\[taliro-companion\\] meeting mix is 1\\.0s but "
                                                 "the longest input was 4\\.0s — keeping both "
                                                 "source recordings rather than deleting them\n")))
        << log;

    // Killed now, the session leaves the mix and its longer tracks: the next start keeps the
    // tracks, which hold the whole meeting.
    CaptureStderr();
    // The sweep is called directly on the same directory, in the role of the next start.
    const auto kept = cleanup_orphan_recordings(core.temp_dir());
    GetCapturedStderr();
    ASSERT_TRUE(kept);
    // The finished mix lies in the directory too; the sweep prefers the pair of tracks to it.
    EXPECT_EQ(kept->path, tracks.mic);
    EXPECT_EQ(kept->system_track, tracks.system);
    EXPECT_TRUE(fs::exists(tracks.mic));
    EXPECT_TRUE(fs::exists(tracks.system));
}

TEST(MeetingAudioTest, AFailedMixKeepsTheSourcesAndLeavesNoOutput) {
    TestCore core;
    auto tracks = record_meeting(core.temp_dir(), tone(1), tone(1));
    // Overwrites the recording under its valid name, so the path checks pass and ffmpeg itself
    // fails.
    testing::write_bytes(tracks.mic, "not audio");
    const auto error = core.error("mix_meeting_audio", mix_args(tracks));
    EXPECT_EQ(error["type"], "TranscriptionError");
    // Only the start is compared, which leaves the exit code inside Some( open.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(
        "Failed to merge meeting audio: ffmpeg exit Some("))
        << error;
    // The full listing shows that no partly written mix stays behind.
    EXPECT_EQ(
        testing::file_names_in(core.temp_dir()),
        (std::vector<std::string>{"taliro_companion_m.webm", "taliro_companion_s_system.wav"}));
}

TEST(MeetingAudioTest, RefusesPathsOutsideTheTempDirBeforeRunningFfmpeg) {
    TestCore core;
    testing::TempDir elsewhere;
    const auto tracks = record_meeting(core.temp_dir(), tone(1), tone(1));
    // The files outside exist and have acceptable names, so only their location can be the reason
    // for the refusal.
    testing::write_bytes(elsewhere / "taliro_companion_x.webm", "x");
    testing::write_bytes(elsewhere / "taliro_companion_x_meeting.m4a", "x");
    const std::string outside = (elsewhere / "taliro_companion_x.webm").string();
    const json refused = {{"type", "ValidationError"},
                          {"message", "Refused: path is not inside the temp directory"}};

    EXPECT_EQ(core.error("mix_meeting_audio",
                         {{"micPath", outside}, {"systemPath", tracks.system}, {"sysLeadMs", 0}}),
              refused);
    EXPECT_EQ(core.error("mix_meeting_audio",
                         {{"micPath", tracks.mic}, {"systemPath", outside}, {"sysLeadMs", 0}}),
              refused);
    // This path breaks two rules, with a foreign name in a foreign directory; the answer shows
    // that the name is checked first.
    EXPECT_EQ(core.error("mix_meeting_audio", {{"micPath", tracks.mic},
                                               {"systemPath", (elsewhere / "a.wav").string()},
                                               {"sysLeadMs", 0}})["message"],
              "Refused: not a Taliro recording filename");
    EXPECT_EQ(core.error("split_meeting_audio",
                         {{"mixedPath", (elsewhere / "taliro_companion_x_meeting.m4a").string()}}),
              refused);
    EXPECT_EQ(
        testing::file_names_in(core.temp_dir()),
        (std::vector<std::string>{"taliro_companion_m.webm", "taliro_companion_s_system.wav"}));
}

TEST(MeetingAudioTest, AFailedSplitLeavesNoOutputs) {
    TestCore core;
    // The name is acceptable and the content is not, so the failure comes from ffmpeg and not from
    // the path checks.
    testing::write_bytes(core.temp_dir() / "taliro_companion_x_meeting.m4a", "not audio");
    const auto error =
        core.error("split_meeting_audio",
                   {{"mixedPath", (core.temp_dir() / "taliro_companion_x_meeting.m4a").string()}});
    EXPECT_EQ(error["type"], "TranscriptionError");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(
        "Failed to split meeting audio: ffmpeg exit Some("))
        << error;
    EXPECT_EQ(testing::file_names_in(core.temp_dir()),
              std::vector<std::string>{"taliro_companion_x_meeting.m4a"});
}

TEST(MeetingAudioTest, SimultaneousSplitsOfOneMeetingWriteSeparateFiles) {
    TestCore core;
    const auto mixed = core.temp_dir() / "taliro_companion_x_meeting.m4a";
    generate_audio(mixed, tone(2), {"-ac", "2", "-c:a", "aac"});
    json first, second;
    // Both calls use one core and the same mix, so their output names would collide if they came
    // from the mix's name alone.
    std::thread other([&] { second = core.ok("split_meeting_audio", {{"mixedPath", mixed}}); });
    first = core.ok("split_meeting_audio", {{"mixedPath", mixed}});
    // The other thread writes second, so it may be read only after the join.
    other.join();

    // The set merges equal paths, so four entries from two splits of two files each show that no
    // name was used twice.
    std::set<std::string> outputs;
    for (const auto& split : {first, second})
        for (const auto& path : {split["localPath"], split["remotePath"]}) {
            outputs.insert(path.get<std::string>());
            EXPECT_GT(fs::file_size(path.get<std::string>()), 0u) << path;
        }
    EXPECT_EQ(outputs.size(), 4u);
    // One of the splits still gets the plain name; the other has to take a different one.
    EXPECT_TRUE(
        outputs.contains((core.temp_dir() / "taliro_companion_x_meeting_micsplit.mp3").string()));
}

}  // namespace
}  // namespace taliro
