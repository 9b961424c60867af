#pragma once

#include <string_view>

#include "cloud_local/ledger.hpp"
#include "cloud_local/recognizer.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"
#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

// POST /v1/audio/transcriptions: checks the request, charges the audio's minutes, and answers
// verbose JSON from the transcription upstream when one is set, else from PocketSphinx.
class Transcription {
  public:
    // `recognizer` may be null only when a transcription upstream is set.
    Transcription(const ServiceSettings& settings, Ledger& ledger, Recognizer* recognizer)
        : m_settings(settings), m_ledger(ledger), m_recognizer(recognizer) {}

    Reply transcribe(std::string_view install_id, const UploadedForm& form);

  private:
    Reply recognize_locally(const Pcm& pcm);

    const ServiceSettings& m_settings;
    Ledger& m_ledger;
    Recognizer* m_recognizer;
};

// The error code of a transcription refused for its language, for clients to offer English.
inline constexpr std::string_view kUnsupportedLanguageCode = "unsupported_language";

// Whether a language code names English ("en", "en-GB", "english"); no language counts too.
bool is_english(std::string_view language);

}  // namespace taliro::cloud_local
