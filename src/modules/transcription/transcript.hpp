#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace taliro {

// A timed stretch of speech. Times are seconds from the beginning of the uploaded file, or of the
// whole recording once chunk transcripts are merged.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::optional<std::string> speaker;  // the label as the service wrote it
    std::string text;                    // trimmed

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// The result of a transcription: the whole text as the service returned it, and its segments,
// which may be empty even when the text is not.
struct Transcript {
    std::string text;
    std::vector<TranscriptSegment> segments;

    friend bool operator==(const Transcript&, const Transcript&) = default;
};

// {"text":…,"segments":[{"start":…,"end":…,"speaker":…|null,"text":…},…]}
Value to_value(const Transcript& transcript);

}  // namespace taliro
