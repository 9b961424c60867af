#include "cloud_local/transcript_formats.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

std::string full_text(const std::vector<RecognizedSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) text += (text.empty() ? "" : " ") + segment.text;
    return text;
}

json verbose_json(const std::vector<RecognizedSegment>& recognized, double duration,
                  bool word_times) {
    json segments = json::array();
    json words = json::array();
    for (std::size_t i = 0; i < recognized.size(); ++i) {
        const auto& segment = recognized[i];
        segments.push_back(
            {{"id", i}, {"start", segment.start}, {"end", segment.end}, {"text", segment.text}});
        for (const auto& word : segment.words)
            words.push_back({{"word", word.word}, {"start", word.start}, {"end", word.end}});
    }
    json transcript = {{"task", "transcribe"},
                       {"language", "english"},
                       {"duration", duration},
                       {"text", full_text(recognized)},
                       {"segments", segments}};
    if (word_times) transcript["words"] = words;
    return transcript;
}

// "01:02:03,456" in SubRip, "01:02:03.456" in WebVTT.
std::string cue_time(double seconds, char decimal_mark) {
    const auto ms = static_cast<long long>(std::llround(seconds * 1000));
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                       decimal_mark, ms % 1000);
}

// Subtitle cues, one a segment: SubRip numbers them and writes a comma before the milliseconds.
std::string cues(const std::vector<RecognizedSegment>& segments, TranscriptFormat format) {
    const bool subrip = format == TranscriptFormat::Srt;
    const char mark = subrip ? ',' : '.';
    std::string text = subrip ? "" : "WEBVTT\n\n";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (subrip) text += fmt::format("{}\n", i + 1);
        text += fmt::format("{} --> {}\n{}\n\n", cue_time(segments[i].start, mark),
                            cue_time(segments[i].end, mark), segments[i].text);
    }
    return text;
}

}  // namespace

std::string_view transcript_content_type(TranscriptFormat format) {
    // cpp-httplib compresses a chunked "application/json" answer for clients that accept it, and
    // its compressor would hold the waiting blanks back; with the charset named it does not.
    return allows_leading_blanks(format) ? "application/json; charset=utf-8"
                                         : "text/plain; charset=utf-8";
}

bool allows_leading_blanks(TranscriptFormat format) {
    return format == TranscriptFormat::Json || format == TranscriptFormat::VerboseJson;
}

Reply transcript_reply(const std::vector<RecognizedSegment>& segments, double duration,
                       const TranscriptionRequest& request) {
    const std::string type(transcript_content_type(request.format));
    switch (request.format) {
        // The plain JSON answer is the verbose one: its "text" is all a JSON reader looks for.
        case TranscriptFormat::Json:
        case TranscriptFormat::VerboseJson:
            return json_reply(verbose_json(segments, duration, request.word_times));
        case TranscriptFormat::Text:
            return Reply{200, type, full_text(segments) + "\n"};
        case TranscriptFormat::Srt:
        case TranscriptFormat::Vtt:
            return Reply{200, type, cues(segments, request.format)};
    }
    return json_reply(verbose_json(segments, duration, request.word_times));
}

}  // namespace taliro::cloud_local
