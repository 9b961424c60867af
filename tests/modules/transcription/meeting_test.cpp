/*
 * Checks how a microphone track and a system track become one stereo file and what happens to the
 * two sources afterwards. The offset between the tracks is first limited to a plausible range,
 * then turned into a filter that shifts the system track, and after mixing it also decides how
 * long the mix ought to be. A fake ffmpeg records its command lines or prints chosen durations, so
 * the tests cover the commands and decisions without mixing real audio.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "modules/transcription/meeting.hpp"
#include "support/fake_ffmpeg.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A positive offset cuts that much from the start of the system track, in seconds with three
// decimals (5 ms gives 0.005), and asetpts moves the rest back to time zero. A negative one delays
// the track, in whole milliseconds without the sign. Zero adds no filter.
TEST(MixFilterGraphTest, TrimsOrDelaysTheSystemTrackByTheOffset) {
    const std::string mic = "[0:a]aresample=48000,aformat=channel_layouts=mono[mic];[1:a]";
    const std::string rest =
        "aresample=48000,aformat=channel_layouts=mono,apad[sys];"
        "[mic][sys]join=inputs=2:channel_layout=stereo[out]";
    const struct {
        std::int64_t offset;
        std::string prefix;
    } cases[] = {
        {0, ""},
        {5, "atrim=start=0.005,asetpts=PTS-STARTPTS,"},
        {1234, "atrim=start=1.234,asetpts=PTS-STARTPTS,"},
        {30000, "atrim=start=30.000,asetpts=PTS-STARTPTS,"},
        {-250, "adelay=delays=250:all=1,"},
        {-1500, "adelay=delays=1500:all=1,"},
    };
    for (const auto& c : cases) EXPECT_EQ(mix_filter_graph(c.offset), mic + c.prefix + rest);
}

// The limit itself still counts: 30000 is applied, 30001 becomes 0. INT64_MIN is listed because
// its magnitude does not fit in 64 bits, so a plain negation would overflow.
TEST(PlausibleTrackOffsetTest, IgnoresOffsetsBeyondThirtySecondsAndSaysSo) {
    const struct {
        std::int64_t offset;
        std::int64_t applied;
    } cases[] = {
        {30000, 30000}, {-30000, -30000}, {30001, 0}, {-30001, 0}, {INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        CaptureStderr();
        EXPECT_EQ(plausible_track_offset(c.offset), c.applied);
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(log, c.applied == c.offset
                           ? ""
                           : fmt::format("[taliro-vault] meeting mix: implausible track offset "
                                         "{}ms, ignoring\n",
                                         c.offset));
    }
}

// The microphone is the left channel in both directions: join takes [mic] first, and the split
// writes [l] to the first output. apad extends the system track with silence, so -shortest ends
// the mix with the microphone.
TEST(MeetingFfmpegTest, MixAndSplitRunExactlyTheirCommands) {
    testing::FakeFfmpeg fake("exit 0");
    ASSERT_TRUE(mix_to_stereo(fake.dir(), "/t/mic.webm", "/t/sys.wav", "/t/out.m4a", -250));
    ASSERT_TRUE(split_channels(fake.dir(), "/t/mix.m4a", "/t/l.mp3", "/t/r.mp3"));
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{
                  "-i /t/mic.webm -i /t/sys.wav -filter_complex "
                  "[0:a]aresample=48000,aformat=channel_layouts=mono[mic];"
                  "[1:a]adelay=delays=250:all=1,aresample=48000,aformat=channel_layouts=mono,"
                  "apad[sys];[mic][sys]join=inputs=2:channel_layout=stereo[out]"
                  " -map [out] -shortest -c:a aac -b:a 192k -movflags +faststart -y /t/out.m4a",
                  "-y -i /t/mix.m4a -filter_complex [0:a]channelsplit=channel_layout=stereo[l][r] "
                  "-map [l] -ar 16000 -c:a libmp3lame -b:a 64k /t/l.mp3 "
                  "-map [r] -ar 16000 -c:a libmp3lame -b:a 64k /t/r.mp3"}));
}

// Microphone 600 s and system 615 s; the mix as measured, and the system track's place on the
// mix's time line, decide whether they survive.
TEST(ConsumeMeetingSourcesTest, KeepsTheSourcesOfAMixThatLostMoreThanTwoSeconds) {
    // The expected length is the later end of the two tracks on the mix's time line. With offset
    // 12000 the system track ends at 615 - 12 = 603 s, so a 600 s mix lost 3 s and the sources
    // stay. With -2500 it ends at 617.5 s: a 615 s mix lost 2.5 s, a 616 s mix only 1.5 s.
    const struct {
        std::string mix_duration;
        std::int64_t offset_ms;
        bool kept;
    } cases[] = {
        {"00:10:00.00", 0, true},
        {"00:10:13.50", 0, false},
        {"N/A", 0, true},  // an unmeasurable mix counts as 0 seconds
        // The system track started 15 s before the microphone: the mix leaves those out by design.
        {"00:10:00.00", 15'000, false},
        {"00:10:00.00", 12'000, true},
        // The microphone led: the system track ends 2.5 s later on the mix's time line.
        {"00:10:15.00", -2'500, true},
        {"00:10:16.00", -2'500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix_duration + " " + std::to_string(c.offset_ms));
        testing::TempDir dir;
        // The second argument is the file after -i, and each answer goes to stderr, where ffmpeg
        // prints stream details. Matching on the base name keeps the temporary directory's own
        // name from hitting a pattern.
        testing::FakeFfmpeg fake(
            fmt::format("echo 'Input #0, wav, from x:' >&2\n"
                        "case \"$(basename \"$2\")\" in\n"
                        "  *mic*) echo '  Duration: 00:10:00.00, start' >&2 ;;\n"
                        "  *sys*) echo '  Duration: 00:10:15.00, start' >&2 ;;\n"
                        "  *) echo '  Duration: {}, start' >&2 ;;\n"
                        "esac\n"
                        "exit 0",
                        c.mix_duration));
        testing::write_bytes(dir / "mic.webm", "m");
        testing::write_bytes(dir / "sys.wav", "s");
        testing::write_bytes(dir / "mix.m4a", "x");

        CaptureStderr();
        consume_meeting_sources(fake.dir(), dir / "mic.webm", dir / "sys.wav", dir / "mix.m4a",
                                c.offset_ms);
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(fs::exists(dir / "mic.webm"), c.kept);
        EXPECT_EQ(fs::exists(dir / "sys.wav"), c.kept);
        EXPECT_TRUE(fs::exists(dir / "mix.m4a"));
        if (c.mix_duration == "00:10:00.00" && c.offset_ms == 0) {
            EXPECT_EQ(log,
                      "[taliro-companion] meeting mix is 600.0s but the longest input was 615.0s "
                      "— keeping both source recordings rather than deleting them\n");
        }
        // A message appears exactly when the sources are kept; deleting them is silent.
        EXPECT_EQ(log.empty(), !c.kept);
    }
}

// Without any duration no loss can be shown, so both sources go, even though no mix file exists
// here.
TEST(ConsumeMeetingSourcesTest, DeletesTheSourcesWhenNothingCouldBeMeasured) {
    testing::TempDir dir;
    testing::FakeFfmpeg fake("exit 1");
    testing::write_bytes(dir / "mic.webm", "m");
    testing::write_bytes(dir / "sys.wav", "s");
    consume_meeting_sources(fake.dir(), dir / "mic.webm", dir / "sys.wav", dir / "mix.m4a", 0);
    EXPECT_FALSE(fs::exists(dir / "mic.webm"));
    EXPECT_FALSE(fs::exists(dir / "sys.wav"));
}

}  // namespace
}  // namespace taliro
