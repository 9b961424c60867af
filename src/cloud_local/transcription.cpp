/*
 * Turns an uploaded form into a transcript in two stages, with the price fixed between them.
 * accept() checks the request, decodes the audio to learn its length and holds the credit for it;
 * what it returns owns the form, the decoded audio and the hold. run() then does the work, by
 * forwarding the form or by waiting for a turn at the built-in recogniser, and leaves the credit
 * alone. settle() or release() decides about the credit afterwards, once the caller knows what
 * became of the answer.
 */
#include "cloud_local/transcription.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cloud_local/accounts.hpp"
#include "cloud_local/forwarding.hpp"
#include "cloud_local/transcript_formats.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

// Five minutes for a whole forwarded request, sending the upload included.
constexpr std::chrono::seconds kUpstreamTimeLimit{300};

}  // namespace

// The checks run from cheap to costly, and credit is held last, so a refusal before that point has
// no hold to undo.
tl::expected<std::unique_ptr<AcceptedTranscription>, Reply> Transcription::accept(
    std::string_view install_id, UploadedForm form) {
    const auto refuse = [](Reply reply) { return tl::unexpected(std::move(reply)); };
    if (!form.file)
        return refuse(
            error_reply(400, "The request has no \"file\" part with the audio to transcribe."));
    auto request = read_transcription_request(form);
    if (!request) return refuse(std::move(request.error()));
    // Read once and handed to the accepted work, so that the language check below and the later
    // run() go by the same upstream.
    auto upstream = m_upstreams.current().transcription;
    if (!upstream && !is_english(request->language))
        return refuse(parameter_error_reply(
            400,
            fmt::format("The built-in recogniser understands English only, and this "
                        "recording was sent as \"{}\". Choose English, or a transcription "
                        "model in Settings, Models.",
                        request->language),
            "language", kUnsupportedLanguageCode));

    const auto& upload = form.file->stored.path();
    // Decoding comes before the hold because the price depends on the decoded length. The output
    // lies beside the upload, under the same name with ".pcm" added.
    auto audio = decode_to_file(m_settings.ffmpeg, upload, upload.string() + ".pcm",
                                m_settings.max_audio_seconds);
    if (!audio) {
        // Input that is not audio gives 400 and a recording over the limit 413; other decoding
        // failures are not laid to the client and give 500.
        const int status = audio.error().kind == DecodeFailure::Kind::NotAudio  ? 400
                           : audio.error().kind == DecodeFailure::Kind::TooLong ? 413
                                                                                : 500;
        return refuse(error_reply(status, "Transcription failed: " + audio.error().text + "."));
    }

    const Micros cost = transcription_cost(audio->seconds);
    // Two layers of result: an error means that the ledger failed, an empty value that the account
    // cannot cover the cost.
    auto held = HeldCredit::hold(m_ledger, install_id, "transcription", cost);
    if (!held) return refuse(ledger_failure(held.error()));
    if (!*held)
        return refuse(insufficient_credit(
            m_ledger, install_id,
            fmt::format("transcribing {:.1f} minutes of audio costs", audio->seconds / 60), cost));
    return std::make_unique<AcceptedTranscription>(std::move(upstream), m_recognizer, m_queue,
                                                   std::move(*request), std::move(form),
                                                   std::move(*audio), std::move(**held));
}

Reply AcceptedTranscription::run(std::stop_token stop) {
    Reply reply = work(stop);
    // A client that has its answer finds no trace of its upload left.
    m_form.file.reset();
    // The form's text fields stay, because settle() still reads the model's name from them.
    m_audio.reset();
    return reply;
}

Reply AcceptedTranscription::work(std::stop_token stop) {
    if (m_upstream) {
        constexpr std::string_view kPath = "/audio/transcriptions";
        // The upstream gets the form as received and writes the requested format itself, so its
        // body is passed on without conversion. Any 2xx status becomes 200 here; another status,
        // or no answer, becomes a failure reply.
        auto answer = post_form_to_upstream(*m_upstream, kPath, m_form, kUpstreamTimeLimit);
        return answer && answer->is_success()
                   ? Reply{200, answer->content_type, std::move(answer->body)}
                   : forwarded_failure("transcription", *m_upstream, kPath, answer);
    }
    return recognize(stop);
}

Reply AcceptedTranscription::recognize(std::stop_token stop) {
    // The turn is kept in a local until the method returns, so that it spans loading the
    // recogniser, reading the audio and the recognition itself.
    const auto turn = m_queue.wait_for_turn(stop);
    if (!turn) return error_reply(500, "Transcription failed: the request was stopped.");
    // Loaded only now, when the service was started with a transcription upstream.
    auto recognizer = m_recognizer.get();
    if (!recognizer)
        return error_reply(500,
                           "Transcription failed: the built-in recogniser could not be "
                           "loaded: " +
                               recognizer.error() + ".");
    auto pcm = read_decoded(*m_audio);
    if (!pcm) return error_reply(500, "Transcription failed: " + pcm.error() + ".");
    auto segments = (*recognizer)->recognize(*pcm, stop);
    if (!segments) return error_reply(500, "Transcription failed: " + segments.error() + ".");
    return transcript_reply(*segments, m_seconds, m_request);
}

// Charges exactly what accept() held. The length comes from m_seconds, since run() has already
// dropped the decoded audio.
LedgerResult<Micros> AcceptedTranscription::settle() {
    return m_held.settle(m_held.amount(),
                         fmt::format("Transcription of {:.1f} s of audio by {}", m_seconds,
                                     served_by(m_upstream, m_form.field("model").value_or(""),
                                               "the built-in recogniser")));
}

void AcceptedTranscription::release() {
    // A ledger that fails now releases it at the next start.
    (void)m_held.release();
}

}  // namespace taliro::cloud_local
