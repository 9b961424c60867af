#include <gtest/gtest.h>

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

TEST(NormalizeTest, PassesThroughWhatTheServiceTakesWithoutRunningFfmpeg) {
    testing::FakeFfmpeg fake("exit 1");
    for (const auto* name : {"talk.MP3", "/a/talk.opus", "talk.flac", "t.Ogg", "t.oga", "t.wav"}) {
        SCOPED_TRACE(name);
        const auto normalized = normalize_for_transcription(fake.dir(), name);
        ASSERT_TRUE(normalized) << normalized.error();
        EXPECT_EQ(normalized->path, name);
        EXPECT_FALSE(normalized->is_copy);
    }
    EXPECT_TRUE(fake.calls().empty());
}

TEST(NormalizeTest, ConvertsEachOtherKindBesideTheInput) {
    TempDir dir;
    const struct {
        std::string input;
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
        const auto normalized = normalize_for_transcription(app_dir(), dir / c.input);
        ASSERT_TRUE(normalized) << normalized.error();
        EXPECT_EQ(normalized->path, dir / c.output);
        EXPECT_TRUE(normalized->is_copy);
        const auto stream = audio_stream_line(normalized->path);
        EXPECT_NE(stream.find(c.stream), std::string::npos) << stream;
        if (c.stream == "pcm_s16le") {
            EXPECT_NE(stream.find("16000 Hz, mono, s16"), std::string::npos) << stream;
        }
    }
    EXPECT_EQ(
        testing::file_names_in(dir.path()),
        (std::vector<std::string>{"aac.webm", "aac_norm.wav", "plain", "plain_norm.wav", "talk.m4a",
                                  "talk.webm", "talk_norm.ogg", "talk_norm.wav"}));
}

TEST(NormalizeTest, LeavesAUsersFileUnderTheWorkingNameAlone) {
    TempDir dir;
    generate_audio(dir / "talk.m4a", kTone, {"-c:a", "aac"});
    testing::write_bytes(dir / "talk_norm.wav", "the user's own file");
    const auto normalized = normalize_for_transcription(app_dir(), dir / "talk.m4a");
    ASSERT_TRUE(normalized) << normalized.error();
    EXPECT_EQ(normalized->path, dir / "talk-2_norm.wav");
    EXPECT_EQ(testing::read_bytes(dir / "talk_norm.wav"), "the user's own file");
}

TEST(NormalizeTest, AFailedConversionLeavesNoCopyBehind) {
    TempDir dir;
    for (const auto* name : {"broken.m4a", "broken.webm"}) {
        SCOPED_TRACE(name);
        testing::write_bytes(dir / name, "not audio");
        const auto normalized = normalize_for_transcription(app_dir(), dir / name);
        ASSERT_FALSE(normalized);
        EXPECT_TRUE(normalized.error().starts_with("ffmpeg exit Some(")) << normalized.error();
    }
    EXPECT_EQ(testing::file_names_in(dir.path()),
              (std::vector<std::string>{"broken.m4a", "broken.webm"}));
}

TEST(NormalizeTest, RunsTheSpecifiedCommandsOnARelativePath) {
    testing::FakeFfmpeg fake("exit 1");
    TempDir dir;
    const auto relative = fs::relative(dir / "rec.webm", fs::current_path());
    const auto failed = normalize_for_transcription(fake.dir(), relative);
    ASSERT_FALSE(failed);
    const std::string in = "./" + relative.string();
    const std::string out = "./" + relative.parent_path().string() + "/rec_norm";
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{
                  "-i " + in + " -c copy -y " + out + ".ogg",
                  "-i " + in + " -ar 16000 -ac 1 -c:a pcm_s16le -y " + out + ".wav"}));
}

TEST(NormalizeTest, RefusesAnOutputPathThatIsNotUtf8) {
    testing::FakeFfmpeg fake("exit 0");
    const auto normalized = normalize_for_transcription(fake.dir(), "/no/such/dir\xff/a.webm");
    ASSERT_FALSE(normalized);
    EXPECT_EQ(normalized.error(), R"(Invalid output path "/no/such/dir\xff/a_norm.ogg")");
}

}  // namespace
}  // namespace taliro
