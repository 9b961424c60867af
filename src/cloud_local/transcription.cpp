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

Reply Transcription::transcribe(std::string_view install_id, const UploadedForm& form) {
    if (!form.file)
        return error_reply(400, "The request has no \"file\" part with the audio to transcribe.");
    const auto format = form.field("response_format");
    if (format && *format != "verbose_json" && *format != "json")
        return error_reply(400,
                           "This service answers the response formats verbose_json and json "
                           "only.");
    const auto& upstream = m_settings.transcription_upstream;
    const std::string language = form.field("language").value_or(std::string());
    if (!upstream && !is_english(language))
        return parameter_error_reply(
            400,
            fmt::format("The local transcription service understands English only, and this "
                        "recording was sent as \"{}\". Choose English as the transcription "
                        "language in Settings, or start the local service with a "
                        "transcription upstream (--transcription-upstream) for other "
                        "languages.",
                        language),
            "language", kUnsupportedLanguageCode);

    auto pcm =
        decode_to_pcm(m_settings.ffmpeg, form.file->stored.path(), m_settings.max_audio_seconds);
    if (!pcm) {
        const int status = pcm.error().kind == DecodeFailure::Kind::NotAudio  ? 400
                           : pcm.error().kind == DecodeFailure::Kind::TooLong ? 413
                                                                              : 500;
        return error_reply(status, "Transcription failed: " + pcm.error().text + ".");
    }

    const Micros cost = transcription_cost(pcm->seconds());
    auto charge =
        m_ledger.charge(install_id, "transcription", cost,
                        fmt::format("Transcription of {:.1f} s of audio", pcm->seconds()));
    if (!charge) return ledger_failure(charge.error());
    if (!*charge) {
        auto account = m_ledger.account(install_id);
        if (!account) return ledger_failure(account.error());
        return error_reply(
            402, fmt::format("Insufficient credit: transcribing {:.1f} minutes of "
                             "audio costs {} and your balance is {}. Top up your "
                             "credit to continue.",
                             pcm->seconds() / 60, euros(cost), euros(account->balance())));
    }

    Reply reply;
    if (upstream) {
        constexpr std::string_view kPath = "/audio/transcriptions";
        auto answer = post_form_to_upstream(*upstream, kPath, form, kUpstreamTimeLimit);
        reply = answer && answer->is_success()
                    ? Reply{200, answer->content_type, std::move(answer->body)}
                    : forwarded_failure("transcription", *upstream, kPath, answer);
    } else {
        reply = recognize_locally(*pcm);
    }
    // Only work delivered is paid for.
    if (reply.status != 200) (void)m_ledger.cancel_charge(**charge);
    return reply;
}

Reply Transcription::recognize_locally(const Pcm& pcm) {
    auto segments = m_recognizer->recognize(pcm);
    if (!segments) return error_reply(500, "Transcription failed: " + segments.error() + ".");
    return json_reply(verbose_json(*segments, pcm.seconds()));
}

}  // namespace taliro::cloud_local
