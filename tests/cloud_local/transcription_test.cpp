#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "cloud_local/service_fixture.hpp"
#include "support/audio.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Real read speech with known words, shipped by Debian's pocketsphinx-testdata.
const fs::path kRecordings = "/usr/share/pocketsphinx/test/data/librivox";

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Word error rate: the word-level edit distance over the number of reference words.
double word_error_rate(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis) {
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j <= hypothesis.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return static_cast<double>(row[hypothesis.size()]) / static_cast<double>(reference.size());
}

// The recordings' reference words, in file order: "<s> words </s> (file id)" per line.
std::vector<std::string> reference_words() {
    std::ifstream in(kRecordings / "transcription");
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, std::regex(R"(<s>|</s>|\(.*\))"), " ");
        for (auto& word : words_of(line)) words.push_back(word);
    }
    return words;
}

// The five recordings one after another with pauses of 1.5 s, as an MP3 file, so that the
// service has to decode a compressed upload and cut it at the pauses.
fs::path joined_recording(const fs::path& dir) {
    std::vector<std::string> args = {"-v", "error"};
    std::ifstream ids(kRecordings / "fileids");
    std::string filter;
    int count = 0;
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        args.insert(args.end(), {"-i", (kRecordings / (id + ".wav")).string()});
        filter +=
            "[" + std::to_string(count) + ":a]apad=pad_dur=1.5[a" + std::to_string(count) + "];";
        ++count;
    }
    for (int i = 0; i < count; ++i) filter += "[a" + std::to_string(i) + "]";
    filter += "concat=n=" + std::to_string(count) + ":v=0:a=1";
    const fs::path output = dir / "recordings.mp3";
    args.insert(args.end(), {"-filter_complex", filter, "-ac", "1", "-c:a", "libmp3lame", "-y",
                             output.string()});
    const std::string errors = taliro::testing::ffmpeg_stderr(args);
    if (!fs::exists(output)) throw std::runtime_error("cannot join the recordings: " + errors);
    return output;
}

TEST(LocalTranscriptionTest, RecognisesRealEnglishSpeechWithSegmentsCutAtThePauses) {
    if (!fs::exists(kRecordings / "transcription"))
        GTEST_SKIP() << "install the Debian package pocketsphinx-testdata";
    taliro::testing::TempDir dir;
    const fs::path audio = joined_recording(dir.path());
    testing::RunningService service({}, &testing::shared_recognizer());
    const std::string key = service.register_account();

    auto result = service.client().Post("/v1/audio/transcriptions", testing::bearer(key),
                                        testing::audio_form(taliro::testing::read_bytes(audio),
                                                            {{"model", "transcribing_diarization"},
                                                             {"response_format", "verbose_json"},
                                                             {"language", "en"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json answer = testing::body_json(result);
    ASSERT_TRUE(answer["text"].is_string());
    EXPECT_EQ(answer["language"], "english");
    const double duration = answer["duration"].get<double>();
    EXPECT_NEAR(duration, 24.73 + 5 * 1.5, 0.5);

    // One segment per recording at least, each inside the audio, in order, without speakers.
    const auto& segments = answer["segments"];
    ASSERT_GE(segments.size(), 5u) << answer.dump();
    double previous_end = 0;
    for (const auto& segment : segments) {
        const double start = segment["start"];
        const double end = segment["end"];
        EXPECT_GE(start, previous_end - 1e-9);
        EXPECT_LT(start, end);
        EXPECT_LE(end, duration + 1e-9);
        EXPECT_FALSE(segment.contains("speaker"));
        EXPECT_FALSE(segment["text"].get<std::string>().empty());
        previous_end = end;
    }
    // The pauses lie between the recordings: the first recording ends before 7.1 + 1.5 s.
    EXPECT_LT(segments[0]["end"].get<double>(), 8.6);

    const double wer = word_error_rate(reference_words(), words_of(answer["text"]));
    std::printf("word error rate on the Debian recordings: %.1f %%\n", 100 * wer);
    // Measured 2026-12 with Debian 12's en-us model: see the bound's margin in the report.
    EXPECT_LE(wer, 0.35) << answer["text"];

    // The charge is the tariff's price of the audio's length.
    EXPECT_NEAR(5.0 - service.me(key)["balance_display_eur"].get<double>(),
                to_euros(transcription_cost(duration)), 1e-9);
    EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty());
}

TEST(LocalTranscriptionTest, SilenceGivesAnEmptyTranscript) {
    taliro::testing::TempDir dir;
    const auto audio = dir / "silence.wav";
    taliro::testing::generate_audio(audio, "anullsrc=r=16000:cl=mono:d=3");
    testing::RunningService service({}, &testing::shared_recognizer());
    const std::string key = service.register_account();
    auto result = service.client().Post(
        "/v1/audio/transcriptions", testing::bearer(key),
        testing::audio_form(taliro::testing::read_bytes(audio), {{"model", "transcribing"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json answer = testing::body_json(result);
    EXPECT_EQ(answer["text"], "");
    EXPECT_TRUE(answer["segments"].empty());
    EXPECT_NEAR(answer["duration"].get<double>(), 3.0, 0.05);
}

}  // namespace
}  // namespace taliro::cloud_local
