#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "cloud_local/audio_decoding.hpp"
#include "cloud_local/recognizer.hpp"

#include "support/temp_dir.hpp"
#include "support/word_error_rate.hpp"

namespace taliro::cloud_local {
namespace {

namespace fs = std::filesystem;

// The first long request builds a recognizer's decoders on its helper threads, all at once.
// PocketSphinx's log is one file for the whole process, which a decoder reopens as it is built
// when given a log file: built together, they closed it under each other, and the service hung.
TEST(RecognizerTest, ManyDecodersBuiltAtOnceByConcurrentRequestsAllRecognise) {
    const auto recordings = taliro::testing::debian_speech_recordings();
    if (recordings.files.empty())
        GTEST_SKIP() << "install the Debian package pocketsphinx-testdata";
    taliro::testing::TempDir dir;
    const fs::path joined = dir / "speech.wav";
    // Many stretches between pauses, so that every decoder gets one.
    taliro::testing::join_recordings(recordings, 1.0, 2, joined.string());
    auto decoded = decode_to_file("ffmpeg", joined, dir / "speech.pcm", 3600);
    ASSERT_TRUE(decoded) << decoded.error().text;
    const auto pcm = read_decoded(*decoded);
    ASSERT_TRUE(pcm) << pcm.error();

    auto recognizer = Recognizer::create(TALIRO_POCKETSPHINX_MODEL_DIR, 12);
    ASSERT_TRUE(recognizer) << recognizer.error();
    std::vector<std::future<tl::expected<std::vector<RecognizedSegment>, std::string>>> requests;
    for (int i = 0; i < 2; ++i)
        requests.push_back(
            std::async(std::launch::async, [&] { return (*recognizer)->recognize(*pcm); }));
    for (auto& request : requests) {
        const auto segments = request.get();
        ASSERT_TRUE(segments) << segments.error();
        // Each of the recordings, said twice, holds words.
        EXPECT_GE(segments->size(), 2 * recordings.files.size());
    }
}

}  // namespace
}  // namespace taliro::cloud_local
