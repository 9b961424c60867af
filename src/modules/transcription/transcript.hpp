#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/wire.hpp"

namespace taliro {

// A timed stretch of speech. Times are seconds from the beginning of the uploaded file, or of the
// whole recording once chunk transcripts are merged.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::optional<std::string> speaker;  // the label as the service wrote it
    std::string text;                    // trimmed

    static constexpr auto kWire = wire_record(
        "TranscriptSegment", field("start", &TranscriptSegment::start),
        field("end", &TranscriptSegment::end), field("speaker", &TranscriptSegment::speaker),
        field("text", &TranscriptSegment::text));

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// The result of a transcription: the whole text as the service returned it, and its segments,
// which may be empty even when the text is not.
struct Transcript {
    std::string text;
    std::vector<TranscriptSegment> segments;

    static constexpr auto kWire = wire_record("Transcript", field("text", &Transcript::text),
                                              field("segments", &Transcript::segments));

    friend bool operator==(const Transcript&, const Transcript&) = default;
};

}  // namespace taliro
