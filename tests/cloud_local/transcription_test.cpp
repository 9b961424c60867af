#include <gtest/gtest.h>
#include <sys/socket.h>

#include "cloud_local/service_fixture.hpp"

#include "support/audio.hpp"
#include "support/raw_request.hpp"
#include "support/temp_dir.hpp"
#include "support/word_error_rate.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(LocalTranscriptionTest, RecognisesRealEnglishSpeechWithSegmentsCutAtThePauses) {
    const auto recordings = taliro::testing::debian_speech_recordings();
    if (recordings.files.empty())
        GTEST_SKIP() << "install the Debian package pocketsphinx-testdata";
    // The recordings with pauses of 1.5 s between them, as MP3: the service has to decode a
    // compressed upload and cut it at the pauses.
    taliro::testing::TempDir dir;
    const fs::path audio = dir / "recordings.mp3";
    taliro::testing::join_recordings(recordings, 1.5, 1, audio.string());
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
    EXPECT_NEAR(duration, recordings.seconds + 5 * 1.5, 0.5);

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

    const double wer = taliro::testing::word_error_rate(
        recordings.words, taliro::testing::words_of(answer["text"].get<std::string>()));
    std::printf("word error rate on the Debian recordings: %.1f %%\n", 100 * wer);
    // Debian 12's en-us model gets 35.2 % of these words wrong; a worse figure means the
    // decoding or the cutting at pauses has broken.
    EXPECT_LE(wer, 0.40) << answer["text"];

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

TEST(LocalTranscriptionTest, AClientThatAcceptsCompressionStillGetsTheBlanksWhileItWaits) {
    // fetch in Node.js and most HTTP libraries accept gzip; a compressed answer would hold the
    // blanks back until the transcript is done, and a client with a time limit between two
    // pieces of the body would give up on a long recognition.
    taliro::testing::TempDir dir;
    taliro::testing::generate_long_speech(dir / "long.wav");
    testing::RunningService service({}, &testing::shared_recognizer());
    const std::string key = service.register_account();
    std::string request =
        taliro::testing::transcription_request(key, taliro::testing::read_bytes(dir / "long.wav"));
    request.insert(request.find("\r\n") + 2, "Accept-Encoding: gzip, deflate, br\r\n");
    taliro::testing::RawRequest raw(service.port(), request);
    EXPECT_EQ(raw.status_line(), "HTTP/1.1 200 OK");
    // The first chunk of the body: one blank, written while the recogniser works.
    std::string first_chunk(6, '\0');
    for (std::size_t got = 0; got < first_chunk.size();) {
        const auto n = ::recv(raw.socket(), first_chunk.data() + got, first_chunk.size() - got, 0);
        ASSERT_GT(n, 0) << "the connection ended";
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(first_chunk, "1\r\n \r\n");
    raw.close();
}

}  // namespace
}  // namespace taliro::cloud_local
