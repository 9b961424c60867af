/*
 * Checks how ffmpeg is started and how its outcome is turned into a value or a message. run_ffmpeg
 * reports a failure as the exit status followed by the tail of standard error, while run_probe
 * returns the whole text whatever the status, since a probe's answer is in that text. Scripts in
 * place of ffmpeg produce exact exit codes, signals and bytes; the real program is used where its
 * own wording matters.
 */
#include <gtest/gtest.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "support/audio.hpp"
#include "support/fake_ffmpeg.hpp"

namespace taliro {
namespace {

using testing::FakeFfmpeg;
using testing::TempDir;

// How ffmpeg 5.1 begins its standard error.
constexpr std::string_view kBanner =
    "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
    "  configuration: --prefix=/usr --enable-gpl --enable-libopus --enable-shared\n"
    "  libavutil      57. 28.100 / 57. 28.100\n"
    "  libavcodec     59. 37.100 / 59. 37.100\n"
    "  libswresample   4.  7.100 /  4.  7.100\n"
    "  libpostproc    56.  6.100 / 56.  6.100\n";

// Lines end at a newline, with a carriage return just before it removed, while one in the middle
// of a line stays. The final newline opens no further line, but an empty line in between counts as
// one of the three, hence the gap in "y |  | x". A text that is nothing but banner gives an empty
// tail.
TEST(StderrTailTest, TakesTheLastThreeLinesInEitherOrder) {
    const std::string banner(kBanner);
    const struct {
        std::string text;
        std::string newest_first;
        std::string oldest_first;
    } cases[] = {
        {"a\nb\nc\nd\n", "d | c | b", "b\nc\nd"},
        {"a\r\nb\r\nc\r\nd", "d | c | b", "b\nc\nd"},
        {"only", "only", "only"},
        {"x\n\ny\n", "y |  | x", "x\n\ny"},
        {"", "", ""},
        {"progress\rmore\n", "progress\rmore", "progress\rmore"},
        // The version banner is no part of a failure's tail.
        {banner + "/r/gone.wav: No such file or directory\n",
         "/r/gone.wav: No such file or directory", "/r/gone.wav: No such file or directory"},
        {banner, "", ""},
        {banner + "a\nb\n", "b | a", "a\nb"},
        // Lines that only resemble it stay.
        {"  libopus 1.3 / 2: bad packet\n  library 5 / 6 missing\n",
         "  library 5 / 6 missing |   libopus 1.3 / 2: bad packet",
         "  libopus 1.3 / 2: bad packet\n  library 5 / 6 missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stderr_tail(c.text, TailOrder::NewestFirst), c.newest_first);
        EXPECT_EQ(stderr_tail(c.text, TailOrder::OldestFirst), c.oldest_first);
    }
}

// A process ended by a signal has no exit code, which is written as None. The byte 0xFF cannot
// occur in UTF-8, so it is replaced by U+FFFD, the three bytes EF BF BD, and the message stays
// valid text.
TEST(RunFfmpegTest, RendersFailuresFromExitCodeOrSignalAndTheStderrTail) {
    const struct {
        std::string_view body;
        std::string message;
    } cases[] = {
        {"printf 'a\\nb\\nc\\nd\\n' >&2; exit 1", "ffmpeg exit Some(1): d | c | b"},
        {"echo 'Invalid data' >&2; exit 183", "ffmpeg exit Some(183): Invalid data"},
        {"echo 'killed' >&2; kill -9 $$", "ffmpeg exit None: killed"},
        {"printf 'bad \\xff byte\\n' >&2; exit 2", "ffmpeg exit Some(2): bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        FakeFfmpeg fake(c.body);
        const auto ran = run_ffmpeg(fake.dir(), {"-i", "x"});
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error(), c.message);
    }
}

TEST(RunFfmpegTest, RealFfmpegNamesAMissingInputWithoutItsBanner) {
    TempDir dir;
    const auto gone = (dir / "gone.wav").string();
    const auto ran = run_ffmpeg(testing::app_dir(), {"-i", gone, "-f", "null", "-"});
    ASSERT_FALSE(ran);
    // Comparing the whole message, and not just its start, also proves that the installed ffmpeg's
    // banner was removed.
    EXPECT_EQ(ran.error(), "ffmpeg exit Some(1): " + gone + ": No such file or directory");
}

TEST(RunFfmpegTest, PassesExactlyTheGivenArgumentsAndSucceedsOnExitZero) {
    FakeFfmpeg fake("echo 'noise on stderr' >&2; exit 0");
    // The semicolon and brackets would mean something to a shell; they arrive unchanged, as does
    // the space in the file name. Text on standard error is no failure as long as the exit code is
    // zero.
    EXPECT_TRUE(
        run_ffmpeg(fake.dir(), {"-i", "in put.wav", "-filter_complex", "[0:a]x;[1:a]y", "out"}));
    EXPECT_EQ(fake.calls(),
              std::vector<std::string>{"-i in put.wav -filter_complex [0:a]x;[1:a]y out"});
}

// With no output to write, ffmpeg may well exit with an error after printing the header, so the
// code is ignored and the text comes back complete, with its line ends, for parse_header_duration
// to read.
TEST(RunProbeTest, ReturnsTheDiagnosticTextWhateverTheExitCode) {
    FakeFfmpeg fake(
        "echo '  Duration: 00:00:02.00, start' >&2; echo 'Invalid data found' >&2; exit 1");
    const auto text = run_probe(fake.dir(), "/a/b.webm");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "  Duration: 00:00:02.00, start\nInvalid data found\n");
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"-i /a/b.webm -f null -"});
}

TEST(RunProbeTest, RealFfmpegDescribesAFileItCannotRead) {
    TempDir dir;
    testing::write_bytes(dir / "noise.webm", "this is not audio at all");
    const auto text = run_probe(testing::app_dir(), dir / "noise.webm");
    ASSERT_TRUE(text) << text.error();
    // The text is searched and not compared, because a probe's result still includes the banner.
    EXPECT_NE(text->find("Invalid data found when processing input"), std::string::npos) << *text;
}

// An absolute path or one starting with ./ is left alone. Others get ./ in front, since ffmpeg
// would take a leading dash as an option and the text before a colon as a protocol such as http.
TEST(FfmpegPathArgTest, KeepsRelativePathsFromReadingAsOptionsOrProtocols) {
    EXPECT_EQ(ffmpeg_path_arg("/tmp/a.wav"), "/tmp/a.wav");
    EXPECT_EQ(ffmpeg_path_arg("./a.wav"), "./a.wav");
    EXPECT_EQ(ffmpeg_path_arg("-y.wav"), "./-y.wav");
    EXPECT_EQ(ffmpeg_path_arg("http://127.0.0.1/a.mp3"), "./http://127.0.0.1/a.mp3");
}

// Every operation that runs ffmpeg reports a missing ffmpeg the same way, and only the probe adds
// the reinstall hint.
TEST(LocateFfmpegTest, EveryOperationReportsAMissingFfmpeg) {
    TempDir empty;
    // The input exists, so the missing program is the only thing that can fail here.
    testing::write_bytes(empty / "input.webm", "x");
    const std::string missing = "Couldn't locate bundled ffmpeg: " + (empty / "ffmpeg").string() +
                                " is not an executable file: No such file or directory";
    const auto input = empty / "input.webm";
    EXPECT_EQ(run_ffmpeg(empty.path(), {"-version"}).error(), missing);
    EXPECT_EQ(run_probe(empty.path(), input).error(), missing + ". Try reinstalling Taliro Vault.");
    EXPECT_EQ(remux_for_duration(empty.path(), input).error(), missing);
    EXPECT_EQ(AudioChunker::cut_chunk(empty.path(), input, empty / "c.webm", 0, 1).error(),
              missing);
    // An empty directory means that the executable's location is unknown. It gets a message of its
    // own, as there is no path to name.
    EXPECT_EQ(run_ffmpeg({}, {"-version"}).error(),
              "Couldn't locate bundled ffmpeg: the directory of the application's executable is "
              "unknown");
    // Nothing is left behind by the attempts.
    EXPECT_FALSE(std::filesystem::exists(empty / "input_fixed.webm"));
}

}  // namespace
}  // namespace taliro
