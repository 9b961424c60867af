#include "modules/transcription/verbose_json.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json_reader.hpp"
#include "base/white_space.hpp"

namespace taliro {
namespace {

using nlohmann::json;

// The member when it is a string; nothing otherwise (also for a value that is no object).
const std::string* string_member(const json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto member = value.find(name);
    return member != value.end() && member->is_string() ? member->get_ptr<const std::string*>()
                                                        : nullptr;
}

double seconds_member(const json& value, const char* name) {
    if (!value.is_object()) return 0;
    const auto member = value.find(name);
    return member != value.end() && member->is_number() ? member->get<double>() : 0;
}

std::string trimmed_member(const json& value, const char* name) {
    const std::string* text = string_member(value, name);
    return text ? std::string(trim_white_space(*text)) : std::string();
}

// A label that is blank counts as no label; a real one is kept as written.
std::optional<std::string> label(const std::string* text) {
    if (text == nullptr || is_blank(*text)) return std::nullopt;
    return *text;
}

// A segment's speaker: `speaker_id` when it is a string (even a blank one), else `speaker`.
std::optional<std::string> segment_speaker(const json& segment) {
    if (const std::string* id = string_member(segment, "speaker_id")) return label(id);
    return label(string_member(segment, "speaker"));
}

std::vector<TranscriptSegment> read_segments(const json& segments) {
    std::vector<TranscriptSegment> result;
    for (const json& segment : segments)
        result.push_back({seconds_member(segment, "start"), seconds_member(segment, "end"),
                          segment_speaker(segment), trimmed_member(segment, "text")});
    return result;
}

// Consecutive words of one speaker become one segment. Without any speaker label the grouping
// says nothing the text does not, so it gives no segments.
std::vector<TranscriptSegment> group_words(const json& words) {
    std::vector<TranscriptSegment> result;
    for (const json& word : words) {
        std::string text = trimmed_member(word, "word");
        if (text.empty()) continue;
        auto speaker = label(string_member(word, "speaker_id"));
        const double end = seconds_member(word, "end");
        if (!result.empty() && result.back().speaker == speaker) {
            result.back().text += ' ' + text;
            result.back().end = end;
        } else {
            result.push_back(
                {seconds_member(word, "start"), end, std::move(speaker), std::move(text)});
        }
    }
    const bool labelled = std::any_of(result.begin(), result.end(),
                                      [](const auto& segment) { return segment.speaker; });
    if (!labelled) result.clear();
    return result;
}

}  // namespace

Result<Transcript> parse_verbose_json(std::string_view body) {
    const auto answer = read_json(body);
    if (!answer) return fail(ErrorKind::ParseError, "Failed to parse JSON: " + answer.error());
    const std::string* text = string_member(*answer, "text");
    if (text == nullptr)
        return fail(ErrorKind::TranscriptionError,
                    "Transcription response did not contain 'text' field.");

    Transcript transcript{*text, {}};
    if (const auto segments = answer->find("segments");
        segments != answer->end() && segments->is_array())
        transcript.segments = read_segments(*segments);
    if (const auto words = answer->find("words");
        transcript.segments.empty() && words != answer->end() && words->is_array())
        transcript.segments = group_words(*words);
    return transcript;
}

}  // namespace taliro
