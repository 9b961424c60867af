/*
 * Reads the text fields of a transcription form into a checked request, or into a 400 reply that
 * names the offending field. A missing field leaves its default: plain JSON, no word times, an
 * empty language. The language itself is not judged while reading; is_english() is there for the
 * caller, who knows whether the language matters.
 */
#include "cloud_local/transcription_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

namespace taliro::cloud_local {
namespace {

// Names are matched exactly as spelled here, so "JSON" is refused.
constexpr std::array<std::pair<std::string_view, TranscriptFormat>, 5> kFormats = {{
    {"json", TranscriptFormat::Json},
    {"verbose_json", TranscriptFormat::VerboseJson},
    {"text", TranscriptFormat::Text},
    {"srt", TranscriptFormat::Srt},
    {"vtt", TranscriptFormat::Vtt},
}};

// Turns " EN-gb " into "en-gb"; text of nothing but white space becomes empty. The casts to
// unsigned char are needed because the character functions are undefined for negative values,
// which bytes above 127 can be where char is signed.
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

tl::unexpected<Reply> unsupported(std::string message, std::string_view param) {
    return tl::unexpected(parameter_error_reply(400, message, param, "unsupported_value"));
}

}  // namespace

bool is_english(std::string_view language) {
    const std::string code = lower_trimmed(language);
    // The separator belongs to the prefix, so "en-GB" and "en_US" pass while "enm" does not.
    return code.empty() || code == "en" || code == "english" || code.starts_with("en-") ||
           code.starts_with("en_");
}

tl::expected<TranscriptionRequest, Reply> read_transcription_request(const UploadedForm& form) {
    TranscriptionRequest request;
    // A missing field counts as "false", and " False " passes too. A field that is present but
    // empty is refused.
    if (lower_trimmed(form.field("stream").value_or("false")) != "false")
        return tl::unexpected(parameter_error_reply(
            400,
            "This service does not stream transcriptions: send the request without \"stream\" "
            "(or with \"stream\" false) to get the whole transcript in one answer.",
            "stream", "unsupported_parameter"));
    if (const auto format = form.field("response_format")) {
        const auto known = std::find_if(kFormats.begin(), kFormats.end(),
                                        [&](const auto& entry) { return entry.first == *format; });
        if (known == kFormats.end())
            return unsupported(
                "This service answers the response formats json, verbose_json, "
                "text, srt and vtt.",
                "response_format");
        request.format = known->second;
    }
    // Clients send the list as repeated fields, with or without the brackets.
    for (const auto& [name, value] : form.fields) {
        // Every matching field is looked at here, whereas field() would give just the first, so
        // "segment" followed by "word" still turns word times on.
        if (name != "timestamp_granularities[]" && name != "timestamp_granularities") continue;
        if (value == "word") {
            // "segment" needs no flag of its own, because the verbose transcript lists its
            // segments anyway.
            request.word_times = true;
        } else if (value != "segment") {
            return unsupported(
                "The timestamp granularities this service knows are \"word\" and \"segment\".",
                "timestamp_granularities");
        }
    }
    // Kept as sent, neither trimmed nor lowered, so that a refusal can quote the client's own
    // spelling.
    request.language = form.field("language").value_or(std::string());
    return request;
}

}  // namespace taliro::cloud_local
