/*
 * Checks how a recording is turned into something the transcription service accepts, mostly with
 * the real ffmpeg and with a fake one where the command lines matter. The extension decides the
 * path: accepted kinds are returned as they are, WAV is encoded to Opus in the recordings
 * directory, and other kinds are converted beside the input. The result carries a path and a flag
 * telling whether it is a new copy. The failure tests list whole directories, so a leftover
 * working file shows up under whatever name it has.
 */
#include <gtest/gtest.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/normalize.hpp"
#include "support/audio.hpp"
#include "support/fake_ffmpeg.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::app_dir;
using testing::audio_stream_line;
using testing::generate_audio;
using testing::TempDir;

constexpr std::string_view kTone = "sine=frequency=440:duration=1";

// The fake would fail any conversion, and the names point to no real files, so success means that
// the extension alone was looked at. Upper and lower case count as equal.
TEST(NormalizeTest, PassesThroughWhatTheServiceTakesWithoutRunningFfmpeg) {
    testing::FakeFfmpeg fake("exit 1");
    for (const auto* name : {"talk.MP3", "/a/talk.opus", "talk.flac", "t.Ogg", "t.oga"}) {
        SCOPED_TRACE(name);
        const auto normalized = normalize_for_transcription(fake.dir(), name, "/recordings");
        ASSERT_TRUE(normalized) << normalized.error();
        EXPECT_EQ(normalized->path, name);
        EXPECT_FALSE(normalized->is_copy);
    }
    EXPECT_TRUE(fake.calls().empty());
}

// WebM is first copied unchanged into Ogg, which works for Opus; the rest becomes WAV. The
// recordings directory passed here is never created, which shows that these kinds do not need it.
TEST(NormalizeTest, ConvertsEachOtherKindBesideTheInput) {
    TempDir dir;
    const struct {
        std::string input;
        // The input's container normally follows from its extension. "plain" has none and needs -f
        // wav, and aac.webm is written as Matroska because the WebM format does not take AAC.
        std::vector<std::string> options;
        std::string output;
        std::string_view stream;
    } cases[] = {
        {"talk.m4a", {"-c:a", "aac"}, "talk_norm.wav", "pcm_s16le"},
        {"talk.webm", {"-c:a", "libopus"}, "talk_norm.ogg", "opus"},
        {"plain", {"-f", "wav"}, "plain_norm.wav", "pcm_s16le"},
        // Ogg cannot carry AAC, so the copy fails and the WAV conversion takes over.
        {"aac.webm", {"-c:a", "aac", "-f", "matroska"}, "aac_norm.wav", "pcm_s16le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        generate_audio(dir / c.input, kTone, c.options);
        const auto normalized =
            normalize_for_transcription(app_dir(), dir / c.input, dir / "recordings");
        ASSERT_TRUE(normalized) << normalized.error();
        EXPECT_EQ(normalized->path, dir / c.output);
        EXPECT_TRUE(normalized->is_copy);
        const auto stream = audio_stream_line(normalized->path);
        EXPECT_NE(stream.find(c.stream), std::string::npos) << stream;
        // Only the WAV conversion sets rate, channels and sample format; a copied Opus stream
        // keeps its own.
        if (c.stream == "pcm_s16le") {
            EXPECT_NE(stream.find("16000 Hz, mono, s16"), std::string::npos) << stream;
        }
    }
    // The full list also shows that the failed Ogg copy of aac.webm was removed.
    EXPECT_EQ(
        testing::file_names_in(dir.path()),
        (std::vector<std::string>{"aac.webm", "aac_norm.wav", "plain", "plain_norm.wav", "talk.m4a",
                                  "talk.webm", "talk_norm.ogg", "talk_norm.wav"}));
}

// What the Ogg Opus identification header says: channels and the rate of the encoded input.
struct OpusHead {
    int channels = 0;
    std::uint32_t input_rate = 0;
};

// Offsets count from the "OpusHead" marker: the channel count is byte 9, the input rate bytes 12
// to 15, lowest byte first. For example 80 3E 00 00 gives 0x80 + 0x3E * 256 = 128 + 15872 = 16000.
// A missing or cut-off header gives zeros, which fail the caller's checks. The unsigned cast keeps
// bytes above 0x7F from turning negative.
OpusHead opus_head(const fs::path& file) {
    const std::string bytes = testing::read_bytes(file);
    const auto at = bytes.find("OpusHead");
    if (at == std::string::npos || bytes.size() < at + 16) return {};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    return {byte(9),
            static_cast<std::uint32_t>(byte(12) | byte(13) << 8 | byte(14) << 16 | byte(15) << 24)};
}

TEST(NormalizeTest, EncodesAWavRecordingToCompactSpeechInTheRecordingsDirectory) {
    // Without a way to generate speech on this machine the test is skipped with the reason.
    if (const auto why = testing::why_no_speech()) GTEST_SKIP() << *why;
    TempDir dir;
    const auto recordings = dir / "recordings";
    fs::create_directory(recordings);
    // The output name gets the taliro_companion_ prefix unless the input already has it, so
    // talk.WAV becomes taliro_companion_talk_norm.ogg and the other name is not prefixed twice.
    const struct {
        std::string input;
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        // As the core records the microphone: the device's rate, two channels.
        {"taliro_companion_5f1d.wav",
         {"-ar", "48000", "-ac", "2"},
         "taliro_companion_5f1d_norm.ogg"},
        {"talk.WAV", {"-ar", "16000", "-ac", "1"}, "taliro_companion_talk_norm.ogg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        testing::generate_speech(dir / c.input, "The budget is due on Friday.", c.options);
        const auto bytes = testing::read_bytes(dir / c.input);

        const auto normalized = normalize_for_transcription(app_dir(), dir / c.input, recordings);
        ASSERT_TRUE(normalized) << normalized.error();
        EXPECT_EQ(normalized->path, recordings / c.output);
        EXPECT_TRUE(normalized->is_copy);
        const auto stream = audio_stream_line(normalized->path);
        EXPECT_NE(stream.find("opus"), std::string::npos) << stream;
        EXPECT_NE(stream.find("mono"), std::string::npos) << stream;
        const auto head = opus_head(normalized->path);
        EXPECT_EQ(head.channels, 1);
        // The 48000 Hz stereo input must have been reduced before encoding, while the 16000 Hz one
        // must not fall below its own rate.
        EXPECT_GE(head.input_rate, 16000u);
        EXPECT_LE(head.input_rate, 24000u);
        EXPECT_LT(fs::file_size(normalized->path) * 4, fs::file_size(dir / c.input));
        EXPECT_TRUE(testing::read_bytes(dir / c.input) == bytes) << "the recording changed";
        // Removing the result lets the check after the loop catch any other file left in the
        // recordings directory.
        fs::remove(normalized->path);
    }
    EXPECT_TRUE(testing::file_names_in(recordings).empty());
}

// A stretch's file lasts as long as the stretch, wherever in a second it begins: its first sample
// is its time zero, so no reader takes it for longer than it is.
TEST(NormalizeTest, AStretchOfFramesIsEncodedAsLongAsItIsFromItsOwnBeginning) {
    TempDir dir;
    const fs::path wav = dir / "track.wav";
    generate_audio(wav, "sine=f=300:sample_rate=44100:d=7", {"-ac", "1", "-c:a", "pcm_s16le"});
    // The end frame is not included, so 0 to 44100 is exactly one second. The last two stretches
    // begin inside a second: 147456 to 295029 is 147573 frames, about 3.346 s. If the place in the
    // track were kept as a start time, the stretch from 3 to 5 s could be read as 5 s long instead
    // of 2.
    const struct {
        std::uint64_t first_frame;
        std::uint64_t end_frame;
    } stretches[] = {{0, 44100}, {3 * 44100, 5 * 44100}, {147'456, 295'029}, {15'165, 44'000}};
    for (const auto& stretch : stretches) {
        SCOPED_TRACE(stretch.first_frame);
        const auto encoded = encode_wav_frames(app_dir(), wav, dir.path(), "_chunk_1.ogg",
                                               {.first_frame = stretch.first_frame,
                                                .end_frame = stretch.end_frame,
                                                .sample_rate = 44100});
        ASSERT_TRUE(encoded) << encoded.error();
        const auto seconds = probe_duration(app_dir(), *encoded);
        ASSERT_TRUE(seconds) << seconds.error();
        // The encoder's own padding adds a few milliseconds at most.
        EXPECT_NEAR(*seconds, static_cast<double>(stretch.end_frame - stretch.first_frame) / 44100,
                    0.015);
        // Each round asks for the same suffix, so the file is removed to free its name.
        fs::remove(*encoded);
    }
}

TEST(NormalizeTest, AWavThatCannotBeEncodedLeavesNoWorkingFileAndTheWavUntouched) {
    TempDir dir;
    testing::write_bytes(dir / "broken.wav", "RIFF, but nothing after it");
    const auto normalized = normalize_for_transcription(app_dir(), dir / "broken.wav", dir.path());
    ASSERT_FALSE(normalized);
    // Only the beginning is compared, as the exit code and ffmpeg's own message are not the point
    // here.
    EXPECT_TRUE(normalized.error().starts_with("ffmpeg exit Some(")) << normalized.error();
    EXPECT_EQ(testing::file_names_in(dir.path()), std::vector<std::string>{"broken.wav"});
    EXPECT_EQ(testing::read_bytes(dir / "broken.wav"), "RIFF, but nothing after it");
}

// A taken name is avoided by numbering the stem: talk-2_norm.wav instead of talk_norm.wav.
// Overwriting would destroy a file the program did not make.
TEST(NormalizeTest, LeavesAUsersFileUnderTheWorkingNameAlone) {
    TempDir dir;
    generate_audio(dir / "talk.m4a", kTone, {"-c:a", "aac"});
    testing::write_bytes(dir / "talk_norm.wav", "the user's own file");
    const auto normalized = normalize_for_transcription(app_dir(), dir / "talk.m4a", dir.path());
    ASSERT_TRUE(normalized) << normalized.error();
    EXPECT_EQ(normalized->path, dir / "talk-2_norm.wav");
    EXPECT_EQ(testing::read_bytes(dir / "talk_norm.wav"), "the user's own file");
}

// The .m4a fails in its one conversion, the .webm in both the Ogg copy and the WAV fallback, so
// each route has to clean up after itself.
TEST(NormalizeTest, AFailedConversionLeavesNoCopyBehind) {
    TempDir dir;
    for (const auto* name : {"broken.m4a", "broken.webm"}) {
        SCOPED_TRACE(name);
        testing::write_bytes(dir / name, "not audio");
        const auto normalized = normalize_for_transcription(app_dir(), dir / name, dir.path());
        ASSERT_FALSE(normalized);
        EXPECT_TRUE(normalized.error().starts_with("ffmpeg exit Some(")) << normalized.error();
    }
    EXPECT_EQ(testing::file_names_in(dir.path()),
              (std::vector<std::string>{"broken.m4a", "broken.webm"}));
}

// The failing fake makes the Ogg copy fail, so the WAV fallback is recorded as well. Relative
// paths get a leading "./", which keeps a name that begins with a dash from being read as an
// option.
TEST(NormalizeTest, RunsTheSpecifiedCommandsOnARelativePath) {
    testing::FakeFfmpeg fake("exit 1");
    TempDir dir;
    const auto relative = fs::relative(dir / "rec.webm", fs::current_path());
    const auto failed = normalize_for_transcription(fake.dir(), relative, dir.path());
    ASSERT_FALSE(failed);
    const std::string in = "./" + relative.string();
    const std::string out = "./" + relative.parent_path().string() + "/rec_norm";
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{
                  "-i " + in + " -c copy -y " + out + ".ogg",
                  "-i " + in + " -ar 16000 -ac 1 -c:a pcm_s16le -y " + out + ".wav"}));
}

// The fake would succeed, so the refusal comes from the path check. The message shows the bad byte
// as the four characters \xff, hence the raw string.
TEST(NormalizeTest, RefusesAnOutputPathThatIsNotUtf8) {
    testing::FakeFfmpeg fake("exit 0");
    const auto normalized =
        normalize_for_transcription(fake.dir(), "/no/such/dir\xff/a.webm", "/tmp");
    ASSERT_FALSE(normalized);
    EXPECT_EQ(normalized.error(), R"(Invalid output path "/no/such/dir\xff/a_norm.ogg")");
}

}  // namespace
}  // namespace taliro
