#include "cloud_local/recognizer.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <thread>

#include "base/try.hpp"
#include "cloud_local/pauses.hpp"
#include "platform/c_handle.hpp"

namespace taliro::cloud_local {
namespace {

// PocketSphinx counts time in frames of 10 ms.
constexpr double kFrameSeconds = 0.01;

// PocketSphinx logs to one file for the whole process. A decoder given a log file of its own
// reopens it as it is built and closes the one before, under decoders at work on other threads:
// built side by side they hung or crashed the service. The log is turned off once for all.
void turn_off_pocketsphinx_log() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Building a decoder also sets process-wide values of the library (its debug level), so
// decoders are built one at a time.
std::mutex g_building;

// Silence, breath and noise markers such as <sil> or [NOISE]: not words.
bool is_filler(const char* word) {
    return word == nullptr || word[0] == '<' || word[0] == '[';
}

// The dictionary names a word's other pronunciations "word(2)"; the word is the same.
std::string base_word(std::string_view word) {
    if (word.ends_with(')')) word = word.substr(0, word.rfind('('));
    return std::string(word);
}

// A recognised stretch reads as a sentence: capital first letter, full stop at the end.
std::string as_sentence(std::string words) {
    if (words.empty()) return words;
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    return words + ".";
}

// One stretch as one utterance: its segment, nothing when no word was heard, or a failure.
tl::expected<std::optional<RecognizedSegment>, std::string> recognize_stretch(ps_decoder_t* ps,
                                                                              const Pcm& pcm,
                                                                              SampleRange range) {
    if (ps_start_utt(ps) < 0 ||
        ps_process_raw(ps, pcm.samples.data() + range.begin, range.end - range.begin, FALSE, TRUE) <
            0 ||
        ps_end_utt(ps) < 0)
        return tl::unexpected(std::string("the speech recogniser failed on the audio"));
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(ps, &score);
    if (hypothesis == nullptr || *hypothesis == '\0') return std::optional<RecognizedSegment>();

    // The stretch's time is narrowed to its first and last real word.
    const double offset = static_cast<double>(range.begin) / kSampleRate;
    RecognizedSegment segment{offset, static_cast<double>(range.end) / kSampleRate,
                              as_sentence(hypothesis)};
    int first_frame = -1;
    int last_frame = -1;
    for (ps_seg_t* word = ps_seg_iter(ps); word != nullptr; word = ps_seg_next(word)) {
        if (is_filler(ps_seg_word(word))) continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(word, &start, &end);
        if (first_frame < 0) first_frame = start;
        last_frame = end;
        segment.words.push_back({offset + start * kFrameSeconds,
                                 std::min(segment.end, offset + (end + 1) * kFrameSeconds),
                                 base_word(ps_seg_word(word))});
    }
    if (first_frame >= 0) {
        segment.start = offset + first_frame * kFrameSeconds;
        segment.end = std::min(segment.end, offset + (last_frame + 1) * kFrameSeconds);
    }
    return std::optional<RecognizedSegment>(std::move(segment));
}

}  // namespace

// With external linkage, since the decoder type that names it is declared in the header.
int release_decoder(ps_decoder_t* decoder) {
    return ps_free(decoder);
}

struct Recognizer::Decoder {
    CHandle<ps_decoder_t, release_decoder> handle;
};

Recognizer::Recognizer(std::filesystem::path model_dir, std::size_t max_decoders)
    : m_model_dir(std::move(model_dir)), m_max_decoders(std::max<std::size_t>(1, max_decoders)) {}

Recognizer::~Recognizer() = default;

tl::expected<std::unique_ptr<Recognizer>, std::string> Recognizer::create(
    std::filesystem::path model_dir, std::size_t max_decoders) {
    std::unique_ptr<Recognizer> recognizer(new Recognizer(std::move(model_dir), max_decoders));
    TALIRO_TRY(auto first, recognizer->borrow(Waiting::UntilFree));
    recognizer->give_back(std::move(first));
    return recognizer;
}

tl::expected<std::unique_ptr<Recognizer::Decoder>, std::string> Recognizer::borrow(
    Waiting waiting) {
    {
        std::unique_lock lock(m_mutex);
        const auto available = [this] { return !m_idle.empty() || m_created < m_max_decoders; };
        if (waiting == Waiting::Never && !available()) return std::unique_ptr<Decoder>();
        m_returned.wait(lock, available);
        if (!m_idle.empty()) {
            auto decoder = std::move(m_idle.back());
            m_idle.pop_back();
            return decoder;
        }
        ++m_created;
    }
    const auto hmm = (m_model_dir / "en-us" / "en-us").string();
    const auto lm = (m_model_dir / "en-us" / "en-us.lm.bin").string();
    const auto dict = (m_model_dir / "en-us" / "cmudict-en-us.dict").string();
    ps_decoder_t* handle = nullptr;
    {
        turn_off_pocketsphinx_log();
        std::lock_guard building(g_building);
        // The configuration belongs to the decoder once it is built.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                       lm.c_str(), "-dict", dict.c_str(), nullptr);
        handle = config != nullptr ? ps_init(config) : nullptr;
        if (config != nullptr) cmd_ln_free_r(config);
    }
    if (handle == nullptr) {
        std::lock_guard lock(m_mutex);
        --m_created;
        m_returned.notify_one();
        return tl::unexpected("the English speech model could not be loaded from " +
                              (m_model_dir / "en-us").string() +
                              " (install the Debian package pocketsphinx-en-us)");
    }
    return std::make_unique<Decoder>(Decoder{CHandle<ps_decoder_t, release_decoder>(handle)});
}

void Recognizer::give_back(std::unique_ptr<Decoder> decoder) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(decoder));
    m_returned.notify_one();
}

tl::expected<std::vector<RecognizedSegment>, std::string> Recognizer::recognize(
    const Pcm& pcm, std::stop_token stop) {
    const auto ranges = split_at_pauses(pcm.samples);
    std::vector<std::optional<RecognizedSegment>> results(ranges.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::string failure;
    // The stretches are independent utterances, so idle decoders share them out. An extra thread
    // that finds no free decoder leaves the work to the others rather than wait for another
    // request.
    const auto work = [&](Waiting waiting) {
        auto decoder = borrow(waiting);
        if (!decoder || !*decoder) {
            std::lock_guard lock(failure_mutex);
            if (!decoder && waiting == Waiting::UntilFree) failure = decoder.error();
            return;
        }
        for (std::size_t i = next++; i < ranges.size() && !stop.stop_requested(); i = next++) {
            auto result = recognize_stretch((*decoder)->handle.get(), pcm, ranges[i]);
            if (!result) {
                std::lock_guard lock(failure_mutex);
                failure = result.error();
                next = ranges.size();
                break;
            }
            results[i] = std::move(*result);
        }
        give_back(std::move(*decoder));
    };
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < std::min(m_max_decoders, ranges.size()); ++i)
        helpers.emplace_back(work, Waiting::Never);
    work(Waiting::UntilFree);
    helpers.clear();

    if (!failure.empty()) return tl::unexpected(failure);
    if (stop.stop_requested()) return tl::unexpected(std::string("the recognition was stopped"));
    std::vector<RecognizedSegment> segments;
    for (auto& result : results)
        if (result) segments.push_back(std::move(*result));
    return segments;
}

}  // namespace taliro::cloud_local
