#include "cloud_local/transcription.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cloud_local/accounts.hpp"
#include "cloud_local/forwarding.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kUpstreamTimeLimit{300};

std::string lower_trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

json verbose_json(const std::vector<RecognizedSegment>& recognized, double duration) {
    json segments = json::array();
    std::string text;
    for (std::size_t i = 0; i < recognized.size(); ++i) {
        const auto& segment = recognized[i];
        segments.push_back(
            {{"id", i}, {"start", segment.start}, {"end", segment.end}, {"text", segment.text}});
        text += (text.empty() ? "" : " ") + segment.text;
    }
    return {{"task", "transcribe"},
            {"language", "english"},
            {"duration", duration},
            {"text", text},
            {"segments", segments}};
}

}  // namespace

bool is_english(std::string_view language) {
    const std::string code = lower_trimmed(language);
    return code.empty() || code == "en" || code == "english" || code.starts_with("en-") ||
           code.starts_with("en_");
}

tl::expected<std::unique_ptr<AcceptedTranscription>, Reply> Transcription::accept(
    std::string_view install_id, UploadedForm form) {
    const auto refuse = [](Reply reply) { return tl::unexpected(std::move(reply)); };
    if (!form.file)
        return refuse(
            error_reply(400, "The request has no \"file\" part with the audio to transcribe."));
    if (lower_trimmed(form.field("stream").value_or("false")) != "false")
        return refuse(parameter_error_reply(
            400,
            "This service does not stream transcriptions: send the request without \"stream\" "
            "(or with \"stream\" false) to get the whole transcript in one answer.",
            "stream", "unsupported_parameter"));
    const auto format = form.field("response_format");
    if (format && *format != "verbose_json" && *format != "json")
        return refuse(error_reply(400,
                                  "This service answers the response formats verbose_json and "
                                  "json only."));
    const std::string language = form.field("language").value_or(std::string());
    if (!m_settings.transcription_upstream && !is_english(language))
        return refuse(parameter_error_reply(
            400,
            fmt::format("The local transcription service understands English only, and this "
                        "recording was sent as \"{}\". Choose English as the transcription "
                        "language in Settings, or start the local service with a "
                        "transcription upstream (--transcription-upstream) for other "
                        "languages.",
                        language),
            "language", kUnsupportedLanguageCode));

    const auto& upload = form.file->stored.path();
    auto audio = decode_to_file(m_settings.ffmpeg, upload, upload.string() + ".pcm",
                                m_settings.max_audio_seconds);
    if (!audio) {
        const int status = audio.error().kind == DecodeFailure::Kind::NotAudio  ? 400
                           : audio.error().kind == DecodeFailure::Kind::TooLong ? 413
                                                                                : 500;
        return refuse(error_reply(status, "Transcription failed: " + audio.error().text + "."));
    }

    const Micros cost = transcription_cost(audio->seconds);
    auto held = HeldCredit::hold(m_ledger, install_id, "transcription", cost);
    if (!held) return refuse(ledger_failure(held.error()));
    if (!*held)
        return refuse(insufficient_credit(
            m_ledger, install_id,
            fmt::format("transcribing {:.1f} minutes of audio costs", audio->seconds / 60), cost));
    return std::make_unique<AcceptedTranscription>(
        m_settings, m_recognizer, m_queue, std::move(form), std::move(*audio), std::move(**held));
}

Reply AcceptedTranscription::run(std::stop_token stop) {
    Reply reply = work(stop);
    // A client that has its answer finds no trace of its upload left.
    m_form.file.reset();
    m_audio.reset();
    return reply;
}

Reply AcceptedTranscription::work(std::stop_token stop) {
    if (const auto& upstream = m_settings.transcription_upstream) {
        constexpr std::string_view kPath = "/audio/transcriptions";
        auto answer = post_form_to_upstream(*upstream, kPath, m_form, kUpstreamTimeLimit);
        return answer && answer->is_success()
                   ? Reply{200, answer->content_type, std::move(answer->body)}
                   : forwarded_failure("transcription", *upstream, kPath, answer);
    }
    return recognize(stop);
}

Reply AcceptedTranscription::recognize(std::stop_token stop) {
    const auto turn = m_queue.wait_for_turn(stop);
    if (!turn) return error_reply(500, "Transcription failed: the request was stopped.");
    auto pcm = read_decoded(*m_audio);
    if (!pcm) return error_reply(500, "Transcription failed: " + pcm.error() + ".");
    auto segments = m_recognizer->recognize(*pcm, stop);
    if (!segments) return error_reply(500, "Transcription failed: " + segments.error() + ".");
    return json_reply(verbose_json(*segments, m_seconds));
}

LedgerResult<Micros> AcceptedTranscription::settle() {
    return m_held.settle(m_held.amount(),
                         fmt::format("Transcription of {:.1f} s of audio", m_seconds));
}

void AcceptedTranscription::release() {
    // A ledger that fails now releases it at the next start.
    (void)m_held.release();
}

}  // namespace taliro::cloud_local
