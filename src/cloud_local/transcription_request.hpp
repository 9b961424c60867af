#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cloud_local/reply.hpp"
#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

// The transcript formats OpenAI-compatible clients ask for.
enum class TranscriptFormat { Json, VerboseJson, Text, Srt, Vtt };

// What the text fields of a transcription form ask for.
struct TranscriptionRequest {
    TranscriptFormat format = TranscriptFormat::Json;
    // The verbose transcript lists its words with their times too.
    bool word_times = false;
    std::string language;
};

// The error code of a transcription refused for its language, for clients to offer English.
inline constexpr std::string_view kUnsupportedLanguageCode = "unsupported_language";

// Whether a language code names English ("en", "en-GB", "english"); no language counts too.
bool is_english(std::string_view language);

// Reads and checks the text fields of a transcription form; the refusal to answer when one
// asks for what this service does not do.
tl::expected<TranscriptionRequest, Reply> read_transcription_request(const UploadedForm& form);

}  // namespace taliro::cloud_local
