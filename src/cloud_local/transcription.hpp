#pragma once

#include <memory>
#include <stop_token>
#include <string_view>

#include <tl/expected.hpp>

#include "cloud_local/held_credit.hpp"
#include "cloud_local/ledger.hpp"
#include "cloud_local/recognition_queue.hpp"
#include "cloud_local/recognizer.hpp"
#include "cloud_local/recognizer_source.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"
#include "cloud_local/transcription_request.hpp"
#include "cloud_local/upload.hpp"
#include "cloud_local/upstream_switch.hpp"

namespace taliro::cloud_local {

// A transcription checked and covered by held credit, whose work is still to be done by the
// upstream it was accepted with, or by the built-in recogniser when that is null.
class AcceptedTranscription {
  public:
    AcceptedTranscription(std::optional<Upstream> upstream, RecognizerSource& recognizer,
                          RecognitionQueue& queue, TranscriptionRequest request, UploadedForm form,
                          DecodedAudio audio, HeldCredit held)
        : m_upstream(std::move(upstream)),
          m_recognizer(recognizer),
          m_queue(queue),
          m_request(std::move(request)),
          m_form(std::move(form)),
          m_seconds(audio.seconds),
          m_audio(std::move(audio)),
          m_held(std::move(held)) {}

    // Recognises the audio once its turn has come, or has the upstream do it; `stop` asks the
    // work to end early, also while it waits.
    Reply run(std::stop_token stop);
    // The format the answer is written in.
    TranscriptFormat format() const { return m_request.format; }
    // Charges the audio's minutes; called once the answer has reached the client.
    LedgerResult<Micros> settle();
    // Gives the held credit back: the answer did not reach the client.
    void release();

  private:
    Reply work(std::stop_token stop);
    Reply recognize(std::stop_token stop);

    const std::optional<Upstream> m_upstream;
    RecognizerSource& m_recognizer;
    RecognitionQueue& m_queue;
    TranscriptionRequest m_request;
    UploadedForm m_form;
    double m_seconds;
    std::optional<DecodedAudio> m_audio;
    HeldCredit m_held;
};

// POST /v1/audio/transcriptions: checks the request and holds the audio's minutes; the work is
// answered verbose JSON from the transcription upstream in force when it is accepted, or else
// from PocketSphinx.
class Transcription {
  public:
    Transcription(const ServiceSettings& settings, Ledger& ledger, const UpstreamSwitch& upstreams,
                  RecognizerSource& recognizer)
        : m_settings(settings),
          m_ledger(ledger),
          m_upstreams(upstreams),
          m_recognizer(recognizer),
          m_queue(settings.recognitions_at_once) {}

    // The work to do, or the refusal to answer.
    tl::expected<std::unique_ptr<AcceptedTranscription>, Reply> accept(std::string_view install_id,
                                                                       UploadedForm form);

  private:
    const ServiceSettings& m_settings;
    Ledger& m_ledger;
    const UpstreamSwitch& m_upstreams;
    RecognizerSource& m_recognizer;
    RecognitionQueue m_queue;
};

}  // namespace taliro::cloud_local
