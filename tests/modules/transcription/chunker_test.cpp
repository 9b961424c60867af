/*
 * Exercises how a recording is measured, planned into chunks, cut at pauses and cleaned up again.
 * Table tests cover the pure steps: reading the duration and the pauses from ffmpeg's text,
 * planning a chunk length, and choosing the cut points. AudioChunker::split_by_size joins these
 * steps: it probes the file, searches it for pauses, then runs one cut per start time. Some tests
 * use a shell-script fake that records its calls, which fixes the exact arguments and their order;
 * others run the real ffmpeg on generated audio. Tests that touch files work in their own
 * temporary directory, so a directory listing shows what was left behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "modules/transcription/pauses.hpp"
#include "support/audio.hpp"
#include "support/fake_ffmpeg.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::app_dir;
using testing::FakeFfmpeg;
using testing::TempDir;

// A fake whose probes report `duration`, whose search for pauses finds none, and whose other
// runs create their output file.
std::string fake_body(std::string_view duration, std::string_view on_cut = "") {
    // The script tells runs apart by position: a probe has -f as its third argument and a search
    // for pauses has -af. Cuts start with -ss and a remux has -c third, so both fall through to
    // on_cut and then touch their last argument, the output file. Braces meant for the shell are
    // doubled here because fmt reads single ones as placeholders; text passed in on_cut is
    // inserted as it is and needs no doubling.
    return fmt::format(
        "if [ \"$1\" = -i ] && [ \"$3\" = -f ]; then\n"
        "  echo 'Input #0, wav, from x:' >&2\n"
        "  echo '  Duration: {}, bitrate: 256 kb/s' >&2\n"
        "  exit 0\n"
        "fi\n"
        "if [ \"$1\" = -i ] && [ \"$3\" = -af ]; then exit 0; fi\n"
        "{}\n"
        "touch \"${{@: -1}}\"\n",
        duration, on_cut);
}

// The field ends at the first comma or at the end of the line and must hold exactly three numbers,
// weighted 3600, 60 and 1. Minutes may exceed 59, so 00:75:00 is 4500 s, and parts may be
// fractional or signed: +1:-1:+0.5 is 3600 - 60 + 0.5 = 3540.5. Space around the whole field or
// before its closing comma is accepted, but space after an inner colon, a doubled sign and inf are
// refused.
TEST(ParseHeaderDurationTest, ReadsTheDurationFieldOfTheInputHeader) {
    const struct {
        std::string_view field;
        std::optional<double> seconds;
    } cases[] = {
        {"01:02:03.04, start: 0.000000, bitrate: 64 kb/s", 3723.04},
        {"00:01:02.50", 62.5},
        {"00:75:00, start", 4500},
        {" 1.5:0.5:1 ,", 5431},
        {"N/A, start: 0.000000, bitrate: N/A", std::nullopt},
        {"n/a, start", std::nullopt},
        {"12:34, start", std::nullopt},
        {"1:2:3:4, start", std::nullopt},
        {"00: 01:02, start", std::nullopt},
        {"aa:01:02, start", std::nullopt},
        {"+1:-1:+0.5, start", 3540.5},
        {"+-1:00:00, start", std::nullopt},
        {"inf:00:00, start", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto seconds = parse_header_duration(
            fmt::format("Input #0, wav, from 'a.wav':\n  Duration: {}\n", c.field));
        // Both sides must agree on having a value before either is dereferenced below; the ASSERT
        // stops the test on a mismatch.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
        }
    }
}

// A file's own tags, and any other text, are printed before or after ffmpeg's own duration line
// and may look like it; only the input header's line counts.
TEST(ParseHeaderDurationTest, IgnoresDurationTextOutsideTheInputHeaderLine) {
    // The first line inside the input section that begins with the label, after its indent,
    // decides. Two such lines therefore give 1 and not 9, and an N/A there gives no value even
    // though the output section further down holds a readable 00:00:05.00. A tag's line begins
    // with its key or a colon instead, which is how it is told apart.
    const struct {
        std::string what;
        std::string text;
        std::optional<double> seconds;
    } cases[] = {
        {"a tag before the line",
         "Input #0, mp3, from 'a.mp3':\n  Metadata:\n    title           : Duration: "
         "00:00:05.00\n  Duration: 00:01:00.05, start: 0.025057, bitrate: 128 kb/s\n",
         60.05},
        {"a tag in minutes",
         "Input #0, mp3, from 'a.mp3':\n  Metadata:\n    comment         : Duration: 45 min\n"
         "  Duration: 00:01:00.00, start: 0\n",
         60},
        {"a line of the header's tag continued",
         "Input #0, mp3, from 'a.mp3':\n  Metadata:\n    comment         : x\n"
         "                    : Duration: 00:00:01.00\n  Duration: 00:00:09.00, start: 0\n",
         9},
        {"two duration lines",
         "Input #0, wav, from 'a':\n  Duration: 00:00:01.00, x\n  Duration: 00:00:09.00, y\n", 1},
        {"a warning before the header",
         "[mp3 @ 0x1] Duration: 00:00:05.00\nInput #0, mp3, from 'a.mp3':\n  Duration: "
         "00:00:07.00, start\n",
         7},
        {"an output header after it",
         "Input #0, mp3, from 'a.mp3':\n  Duration: N/A, start\nOutput #0, null, to 'pipe:':\n"
         "  Duration: 00:00:05.00\n",
         std::nullopt},
        {"no input header", "  Duration: 00:00:05.00, start\n", std::nullopt},
        {"the label in lower case", "Input #0, wav, from 'a':\n  duration: 00:00:01.00\n",
         std::nullopt},
        {"no duration", "no duration here", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_header_duration(c.text), c.seconds);
    }
}

// Runs the same rule through a real file: the audio lasts 60 s while its tags speak of 5 s and 45
// minutes. The tolerance of 0.1 s leaves room for the padding that MP3 encoding adds.
TEST(ProbeDurationTest, ADurationInTheFilesOwnTagsIsNotItsLength) {
    TempDir dir;
    for (const std::string tag : {"title=Duration: 00:00:05.00", "comment=Duration: 45 min"}) {
        SCOPED_TRACE(tag);
        const auto file = dir / "tagged.mp3";
        testing::generate_audio(file, "sine=duration=60",
                                {"-c:a", "libmp3lame", "-b:a", "32k", "-metadata", tag});
        const auto measured = probe_duration(app_dir(), file);
        ASSERT_TRUE(measured) << measured.error();
        EXPECT_NEAR(*measured, 60.0, 0.1);
    }
}

// The expected length is duration × limit in bytes × 0.9 ÷ file size, held to at most 600 s, and
// the count is duration ÷ length rounded up: 2400 ÷ 518.4 = 4.63 gives 5 chunks. The tenth kept
// free means that a file one byte over 24 MB needs two chunks. The row at nine tenths of the limit
// rounds its size down to a whole byte, so its chunk length comes out just above 100 s and one
// chunk is enough.
TEST(PlanChunksTest, FillsNinetyPercentOfTheLimitPerChunkAndNoMoreThanTenMinutes) {
    const struct {
        std::uintmax_t size;
        double duration;
        double limit;
        double chunk_seconds;
        std::size_t count;
    } cases[] = {
        // The size limit is the tighter: 2400 × 25,165,824 × 0.9 ÷ 104,857,600 = 518.4 s.
        {104'857'600, 2400, 24, 518.4, 5},
        // An hour in the same bytes would fill 777.6 s per chunk; ten minutes is the most.
        {104'857'600, 3600, 24, 600, 6},
        // An hour of compact speech fits one upload by size, not by time.
        {11'000'000, 3600, 24, 600, 6},
        {11'000'000, 600, 24, 600, 1},
        {11'000'000, 600.5, 24, 600, 2},
        {24 * 1024 * 1024 + 1, 100, 24, 100 * 0.9 * 24 * 1024 * 1024 / (24 * 1024 * 1024 + 1), 2},
        {24 * 1024 * 1024 * 9 / 10, 100, 24,
         100 * 0.9 * 24 * 1024 * 1024 / (24 * 1024 * 1024 * 9 / 10), 1},
        // A limit no file reaches overflows the arithmetic; the time cap still holds.
        {1000, 10, 1e308, 600, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes, {} s, {} MB", c.size, c.duration, c.limit));
        const auto plan = plan_chunks(c.size, c.duration, c.limit);
        ASSERT_TRUE(plan) << plan.error();
        // The length is compared with a tolerance because it is a floating-point quotient, but the
        // count must match exactly: one more or less would change the number of files.
        EXPECT_NEAR(plan->chunk_seconds, c.chunk_seconds, 1e-9);
        EXPECT_EQ(plan->count, c.count);
    }
}

// A cut is sought in the last stretch before the cap, which is 30 s long for a 600 s cap and a
// quarter of the chunk for a 10 s one. The middle of the latest pause touching that stretch is
// taken, moved to the nearer edge when it lies outside: 560–574 has its middle at 567 and is cut
// at 570, while 596–610 has it at 603 and is cut at 600. Without a pause the cut falls on the cap
// itself.
TEST(CutPointsTest, CutsInThePauseNearestBeforeEachLongestCut) {
    // The starts begin with 0, so one entry means an uncut file. Each later cap counts from the
    // cut actually made: after 590.5 the next is 1190.5, where the pause at 1180–1182 gives 1181,
    // and the one after that is 1781. The row with several pauses lists them out of order, so the
    // latest in time must win and not the last in the list.
    const struct {
        std::string name;
        double duration;
        double max_chunk_seconds;
        std::vector<Pause> pauses;
        std::vector<double> starts;
    } cases[] = {
        {"shorter than the cap", 300, 600, {{100, 101}}, {0}},
        {"exactly the cap", 600, 600, {{590, 591}}, {0}},
        {"just over, no pause: the exact cap", 600.5, 600, {}, {0, 600}},
        {"just over, a pause near the boundary", 600.5, 600, {{590, 591}}, {0, 590.5}},
        {"a pause too early is not taken", 700, 600, {{560, 565}}, {0, 600}},
        {"a pause after the cap is not taken", 700, 600, {{600, 605}}, {0, 600}},
        {"a pause reaching into the search stretch", 700, 600, {{560, 574}}, {0, 570}},
        {"a pause across the cap", 700, 600, {{596, 610}}, {0, 600}},
        {"the latest of several pauses",
         700,
         600,
         {{575, 576}, {590, 591}, {550, 551}},
         {0, 590.5}},
        {"several caps, each counted from the cut before",
         2000,
         600,
         {{590, 591}, {1180, 1182}},
         {0, 590.5, 1181, 1781}},
        {"a short chunk searches its last quarter", 25, 10, {{6, 7}, {18, 18.5}}, {0, 10, 18.25}},
        {"the size limit's chunk length", 2400, 518.4, {}, {0, 518.4, 1036.8, 1555.2, 2073.6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto starts = cut_points(c.duration, c.max_chunk_seconds, c.pauses);
        // Equal sizes are required first, since the loop indexes both vectors with the same
        // counter.
        ASSERT_EQ(starts.size(), c.starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.starts[i], 1e-9);
    }
}

// The text holds three irregular spots. It opens with an end that has no start, which is dropped.
// A progress line ends in a carriage return only, so the start at 9.5 follows it without a newline
// and must still be found. The last start has no end, because the recording stops while silent, so
// that pause is closed at the given duration of 19 s.
TEST(ParseSilencesTest, PairsEachStartWithItsEnd) {
    const std::string text =
        "Input #0, wav, from 'talk.wav':\n"
        "  Duration: 00:00:19.00, bitrate: 256 kb/s\n"
        "[silencedetect @ 0x5581] silence_end: 0.5 | silence_duration: 0.5\n"
        "[silencedetect @ 0x5581] silence_start: 4.00006\n"
        "[silencedetect @ 0x5581] silence_end: 5.00006 | silence_duration: 1\n"
        "size=N/A time=00:00:10.00 bitrate=N/A speed= 900x\r"
        "[silencedetect @ 0x5581] silence_start: 9.5\n"
        "[silencedetect @ 0x5581] silence_end: 10 | silence_duration: 0.5\n"
        "[silencedetect @ 0x5581] silence_start: 17.25\n";
    const auto pauses = parse_silences(text, 19);
    const std::vector<std::pair<double, double>> expected = {
        {4.00006, 5.00006}, {9.5, 10}, {17.25, 19}};
    ASSERT_EQ(pauses.size(), expected.size());
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        EXPECT_DOUBLE_EQ(pauses[i].start, expected[i].first);
        EXPECT_DOUBLE_EQ(pauses[i].end, expected[i].second);
    }
    EXPECT_TRUE(parse_silences("no pauses here", 19).empty());
}

// A duration of zero or less is reported before any division by the chunk length. In the last row
// 0.0001 MB is about 94.4 usable bytes after the factor of 0.9, or 0.00324 s of this file per
// chunk; 3600 ÷ 0.00324 rounds up to 1111112 chunks, which the maximum of 10000 turns into an
// error instead of a flood of ffmpeg runs.
TEST(PlanChunksTest, RefusesLimitsAndDurationsThatGiveNoSensibleChunks) {
    const struct {
        double duration;
        double limit;
        std::string message;
    } cases[] = {
        {0, 24, "Input file reports zero duration"},
        {-3, 24, "Input file reports zero duration"},
        {3600, 0, "Computed chunk duration is non-positive"},
        {3600, -1, "Computed chunk duration is non-positive"},
        {3600, 0.0001,
         "The size limit of 0.0001 MB is too small for this 104857600-byte file: it would need "
         "1111112 chunks, more than the 10000 allowed"},
    };
    for (const auto& c : cases) {
        const auto plan = plan_chunks(104'857'600, c.duration, c.limit);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), c.message);
    }
}

// These strings become the -ss and -t arguments of a cut, so trailing zeros stay and a fourth
// decimal is dropped: 597.1234 becomes 597.123.
TEST(FormatSecondsTest, WritesThreeDecimals) {
    EXPECT_EQ(format_seconds(0), "0.000");
    EXPECT_EQ(format_seconds(597.1234), "597.123");
    EXPECT_EQ(format_seconds(777.6), "777.600");
}

TEST(SplitBySizeTest, CutsEachChunkBySeekingAndStreamCopy) {
    FakeFfmpeg fake(fake_body("00:40:00.00"));
    TempDir dir;
    const auto input = dir / "long.wav";
    testing::write_bytes(input, "");
    // Growing an empty file gives it the size that the plan is computed from without writing 100
    // MB of audio. The fake never reads the content, so it doesn't matter that this is no valid
    // WAV.
    fs::resize_file(input, 104'857'600);

    auto chunks = AudioChunker::split_by_size(fake.dir(), input, 24);
    ASSERT_TRUE(chunks) << chunks.error();
    // The order is part of the expectation: the probe supplies the duration, the search supplies
    // the pauses, and only then can cuts be chosen.
    std::vector<std::string> expected_calls = {
        "-i " + input.string() + " -f null -",
        "-i " + input.string() + " -af silencedetect=noise=-35dB:d=0.3 -f null -"};
    // The fake reports no pauses, so the starts are plain multiples of 518.4 s, the length that
    // 100 MB over 2400 s gives under a 24 MB limit.
    const char* starts[] = {"0.000", "518.400", "1036.800", "1555.200", "2073.600"};
    std::vector<fs::path> expected_paths;
    for (int k = 1; k <= 5; ++k) {
        expected_paths.push_back(dir / fmt::format("long_chunk_{}.wav", k));
        // With -ss and -t ahead of -i, ffmpeg seeks in the input and limits what it reads, and -c
        // copy avoids encoding again. The fifth chunk also asks for 518.400 s although only 326.4
        // s remain; ffmpeg simply stops at the end of the input.
        expected_calls.push_back(fmt::format("-ss {} -t 518.400 -i {} -c copy -y {}", starts[k - 1],
                                             input.string(), expected_paths.back().string()));
    }
    EXPECT_EQ(fake.calls(), expected_calls);
    EXPECT_EQ(chunks->paths(), expected_paths);
    for (const auto& path : expected_paths) EXPECT_TRUE(fs::exists(path));

    // The chunks are handed over by move, so the checks after it use the separately built
    // expected_paths and not the moved-from object.
    AudioChunker::cleanup_chunks(std::move(*chunks));
    for (const auto& path : expected_paths) EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(input));
}

TEST(SplitBySizeTest, AFailedCutRemovesTheChunksCutSoFar) {
    // Call 1 is the probe, call 2 the search for pauses; calls 3 to 7 cut chunks 1 to 5.
    FakeFfmpeg fake(fake_body("00:40:00.00",
                              "if [ $call = 5 ]; then touch \"${@: -1}\"; "
                              "printf 'w\\nx\\ny\\nz\\n' >&2; exit 1; fi"));
    TempDir dir;
    testing::write_bytes(dir / "long.wav", "");
    fs::resize_file(dir / "long.wav", 104'857'600);

    const auto chunks = AudioChunker::split_by_size(fake.dir(), dir / "long.wav", 24);
    ASSERT_FALSE(chunks);
    // The message keeps the last three lines of standard error, oldest first and on separate
    // lines, so the w is gone.
    EXPECT_EQ(chunks.error(), "ffmpeg failed to create chunk 3/5: exit status Some(1): x\ny\nz");
    // Five calls and not seven: the first failed cut ends the work, and chunks 4 and 5 are never
    // tried.
    EXPECT_EQ(fake.calls().size(), 5u);
    EXPECT_EQ(testing::file_names_in(dir.path()), std::vector<std::string>{"long.wav"});
}

// Each row fails one step later than the one before: no file, a file of zero bytes, then a file
// with bytes whose probe reports 0 s. The last needs one run to learn its duration and stops
// before the search for pauses, hence 1 and not 2.
TEST(SplitBySizeTest, ChecksTheFileBeforeAnyFfmpegRun) {
    FakeFfmpeg fake(fake_body("00:00:00.00"));
    TempDir dir;
    testing::write_bytes(dir / "empty.wav", "");
    testing::write_bytes(dir / "silent.wav", "data");
    const struct {
        fs::path file;
        double limit;
        std::string message;
        std::size_t ffmpeg_runs;
    } cases[] = {
        {dir / "gone.wav", 24, "Failed to read file metadata: No such file or directory", 0},
        {dir / "empty.wav", 24, "Input file is empty", 0},
        {dir / "silent.wav", 24, "Input file reports zero duration", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // All rows share one fake, whose list of calls keeps growing, so the runs of a row are
        // counted as a difference.
        const auto before = fake.calls().size();
        const auto chunks = AudioChunker::split_by_size(fake.dir(), c.file, c.limit);
        ASSERT_FALSE(chunks);
        EXPECT_EQ(chunks.error(), c.message);
        EXPECT_EQ(fake.calls().size() - before, c.ffmpeg_runs);
    }
}

// A tone that falls silent for the last second of every five: pauses at 4–5, 9–10 and 14–15 s.
constexpr std::string_view kToneWithPauses =
    "aevalsrc=0.5*sin(2*PI*300*t)*lt(mod(t\\,5)\\,4):s=16000:d=19";

TEST(SplitBySizeTest, CutsARealRecordingInItsPauses) {
    TempDir dir;
    const auto input = dir / "talk.wav";
    testing::generate_audio(input, kToneWithPauses, {"-ac", "1"});
    // Chunks of at most 5.5 s: exact cuts would fall at 5.5, 11 and 16.5 s, inside the tone.
    const double limit_mb = 5.5 * fs::file_size(input) / (19 * 0.9 * 1024 * 1024);

    auto chunks = AudioChunker::split_by_size(app_dir(), input, limit_mb);
    ASSERT_TRUE(chunks) << chunks.error();
    // A 5.5 s cap searches its last quarter, from 4.125 s on, and finds the pause at 4–5 with its
    // middle at 4.5. The next caps are then 10 and 15 s, giving 9.5 and 14.5, and the remaining
    // 4.5 s fit into one chunk.
    const std::vector<double> starts = {0, 4.5, 9.5, 14.5};
    ASSERT_EQ(chunks->start_seconds().size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(chunks->start_seconds()[i], starts[i], 0.02);
        const auto seconds = probe_duration(app_dir(), chunks->paths()[i]);
        ASSERT_TRUE(seconds) << seconds.error();
        // Stream copy cuts on the WAV demuxer's packets, about a tenth of a second long.
        const double end = i + 1 < starts.size() ? starts[i + 1] : 19;
        EXPECT_NEAR(*seconds, end - starts[i], 0.15);
    }
    AudioChunker::cleanup_chunks(std::move(*chunks));
    EXPECT_EQ(testing::file_names_in(dir.path()), std::vector<std::string>{"talk.wav"});
}

// The tone's next silence would begin at 19 s, exactly where the recording ends, so three pauses
// are expected and not four.
TEST(FindPausesTest, FindsThePausesOfARealRecordingAndReportsAnUnreadableOne) {
    TempDir dir;
    testing::generate_audio(dir / "talk.wav", kToneWithPauses, {"-ac", "1"});
    const auto pauses = find_pauses(app_dir(), dir / "talk.wav", 19);
    ASSERT_TRUE(pauses) << pauses.error();
    ASSERT_EQ(pauses->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*pauses)[i].start, 4.0 + 5.0 * i, 0.02);
        EXPECT_NEAR((*pauses)[i].end, 5.0 + 5.0 * i, 0.02);
    }

    testing::write_bytes(dir / "broken.wav", "not audio");
    const auto broken = find_pauses(app_dir(), dir / "broken.wav", 19);
    ASSERT_FALSE(broken);
    // Only the start of the message is compared, because the exit code and the rest are ffmpeg's
    // own.
    EXPECT_TRUE(broken.error().starts_with("ffmpeg could not look for pauses (exit Some("))
        << broken.error();
}

TEST(SplitBySizeTest, SplitsARealRecordingIntoChunksUnderTheLimit) {
    TempDir dir;
    const auto input = dir / "talk.wav";
    testing::generate_audio(input, "sine=frequency=300:duration=180", {"-ar", "16000", "-ac", "1"});
    // This file already holds the name of the first chunk. The split must step aside to
    // talk-2_chunk_1.wav for that chunk alone, while the others keep their usual names.
    testing::write_bytes(dir / "talk_chunk_1.wav", "the user's own file");

    auto chunks = AudioChunker::split_by_size(app_dir(), input, 2);
    ASSERT_TRUE(chunks) << chunks.error();
    ASSERT_EQ(chunks->size(), 4u);
    EXPECT_EQ(chunks->paths()[0], dir / "talk-2_chunk_1.wav");
    EXPECT_EQ(chunks->paths()[3], dir / "talk_chunk_4.wav");
    // At 16 kHz, mono and 16 bits, 180 s take about 5.76 MB, so a chunk lasts roughly 59 s and the
    // fourth holds only the last 3 s. A steady tone has no pauses, so the cuts fall on the caps.
    const double chunk_seconds = 180 * (2.0 * 1024 * 1024) * 0.9 / fs::file_size(input);
    // Stream copy cuts on the demuxer's packet boundaries, a few hundredths of a second apart.
    constexpr double packet = 0.1;
    double total = 0;
    for (std::size_t i = 0; i < chunks->size(); ++i) {
        const auto& path = chunks->paths()[i];
        // The tenth left free by the plan absorbs the file header and the rounding to whole
        // packets, which is why every chunk can be held to the full limit.
        EXPECT_LE(fs::file_size(path), 2u * 1024 * 1024) << path;
        const auto seconds = probe_duration(app_dir(), path);
        ASSERT_TRUE(seconds) << seconds.error();
        // The last chunk is a remainder and has no planned length; it is checked through the total
        // below, where each of the three cuts may add one packet of error.
        if (i < 3) {
            EXPECT_NEAR(*seconds, chunk_seconds, packet) << path;
        }
        total += *seconds;
    }
    EXPECT_NEAR(total, 180, 3 * packet);

    // This copies the list, which is needed after the chunks are moved away. One chunk is then
    // deleted by hand to show that cleaning up carries on past a missing file and still removes
    // the rest.
    const auto paths = chunks->paths();
    fs::remove(paths[1]);
    AudioChunker::cleanup_chunks(std::move(*chunks));
    for (const auto& path : paths) EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testing::read_bytes(dir / "talk_chunk_1.wav"), "the user's own file");
}

TEST(ProbeDurationTest, MeasuresRealAudioAndRemuxesAHeaderWithoutDuration) {
    TempDir dir;
    testing::generate_audio(dir / "tone.m4a", "sine=duration=1.5", {"-c:a", "aac"});
    // A live WebM stream has no duration in its header, like a browser's recording.
    testing::generate_audio(dir / "recorded.webm", "sine=duration=2",
                            {"-c:a", "libopus", "-live", "1", "-f", "webm"});
    // Confirms the premise first: if this header did carry a duration, the test below would pass
    // without ever reaching the remux.
    ASSERT_FALSE(parse_header_duration(*run_probe(app_dir(), dir / "recorded.webm")));

    const auto m4a = probe_duration(app_dir(), dir / "tone.m4a");
    ASSERT_TRUE(m4a) << m4a.error();
    EXPECT_NEAR(*m4a, 1.5, 0.05);
    const auto webm = probe_duration(app_dir(), dir / "recorded.webm");
    ASSERT_TRUE(webm) << webm.error();
    EXPECT_NEAR(*webm, 2.0, 0.05);
    EXPECT_FALSE(fs::exists(dir / "recorded_fixed.webm"));
}

TEST(ProbeDurationTest, RemuxesBesideTheFileAndAlwaysDeletesTheCopy) {
    TempDir dir;
    testing::write_bytes(dir / "recording", "x");
    // Each use builds a new fake, so its call count starts at 1 again and the three runs are
    // always probe, remux, probe of the copy. The recording has no extension, yet its copy is
    // named with .webm.
    const auto probe = [&](const std::string& second_probe_duration) {
        // The first probe finds no duration; the remux and the second probe follow.
        FakeFfmpeg fake(
            "if [ $call = 1 ]; then echo '  Duration: N/A, start: 0' >&2; exit 0; fi\n" +
            fake_body(second_probe_duration));
        auto result = probe_duration(fake.dir(), dir / "recording");
        EXPECT_EQ(fake.calls().at(1), "-i " + (dir / "recording").string() + " -c copy -y " +
                                          (dir / "recording_fixed.webm").string());
        EXPECT_EQ(fake.calls().at(2),
                  "-i " + (dir / "recording_fixed.webm").string() + " -f null -");
        return result;
    };
    const auto measured = probe("00:00:02.50");
    ASSERT_TRUE(measured) << measured.error();
    EXPECT_DOUBLE_EQ(*measured, 2.5);
    EXPECT_FALSE(fs::exists(dir / "recording_fixed.webm"));

    // The copy has no duration either. That ends in an error after a single remux, with the copy
    // deleted just as on success.
    const auto corrupt = probe("N/A");
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error(),
              "ffmpeg could not determine duration even after remux — file may be corrupt");
    EXPECT_FALSE(fs::exists(dir / "recording_fixed.webm"));
}

TEST(ProbeDurationTest, ReportsAFailedRemuxAndLeavesNoCopy) {
    TempDir dir;
    testing::write_bytes(dir / "bad.webm", "not audio");
    // The first probe fails without a word, which counts as an unknown duration and leads on to
    // the remux. The remux then creates its output and fails, so there is a partial copy to
    // delete.
    FakeFfmpeg fake(
        "if [ $call = 1 ]; then exit 1; fi\n"
        "touch \"${@: -1}\"; printf 'a\\nb\\nc\\n' >&2; exit 1");
    const auto measured = probe_duration(fake.dir(), dir / "bad.webm");
    ASSERT_FALSE(measured);
    // This message lists the lines newest first on a single line, unlike that of a failed cut,
    // which keeps them in order.
    EXPECT_EQ(measured.error(), "ffmpeg remux failed (exit Some(1)): c | b | a");
    EXPECT_FALSE(fs::exists(dir / "bad_fixed.webm"));

    // Real ffmpeg on the same file ends the same way, with its own words.
    const auto real = probe_duration(app_dir(), dir / "bad.webm");
    ASSERT_FALSE(real);
    EXPECT_TRUE(real.error().starts_with("ffmpeg remux failed (exit Some(")) << real.error();
    EXPECT_FALSE(fs::exists(dir / "bad_fixed.webm"));
}

}  // namespace
}  // namespace taliro
