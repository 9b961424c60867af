#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cloud_local/audio_decoding.hpp"

namespace taliro::cloud_local {

// A recognised word, times in seconds from the start of the audio.
struct RecognizedWord {
    double start = 0;
    double end = 0;
    std::string word;
};

// A timed stretch of recognised speech, times in seconds from the start of the audio.
struct RecognizedSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::vector<RecognizedWord> words;
};

// English speech recognition with PocketSphinx. One decoder serves one utterance at a time, so
// the recognizer keeps a few (at most `max_decoders`, built as they are first needed) and lends
// them to the stretches of speech of one request or of concurrent requests.
class Recognizer {
  public:
    // Loads the first decoder now, so that a missing model is found at start-up.
    static tl::expected<std::unique_ptr<Recognizer>, std::string> create(
        std::filesystem::path model_dir, std::size_t max_decoders);
    ~Recognizer();

    // Segments cut at the pauses of the audio; stretches where nothing was recognised are left
    // out. A stop request ends the work after the stretches under way, with an error.
    tl::expected<std::vector<RecognizedSegment>, std::string> recognize(const Pcm& pcm,
                                                                        std::stop_token stop = {});

  private:
    struct Decoder;
    Recognizer(std::filesystem::path model_dir, std::size_t max_decoders);
    enum class Waiting { UntilFree, Never };
    // A decoder, made when fewer than the maximum exist; with Waiting::Never, a null one when
    // all are busy.
    tl::expected<std::unique_ptr<Decoder>, std::string> borrow(Waiting waiting);
    void give_back(std::unique_ptr<Decoder> decoder);

    std::filesystem::path m_model_dir;
    std::size_t m_max_decoders;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Decoder>> m_idle;
    std::size_t m_created = 0;
};

}  // namespace taliro::cloud_local
