/*
 * Builds the JSON form of a transcript by hand, segments first, so that the finished array can be
 * moved into the result.
 */
#include "modules/transcription/transcript.hpp"

namespace taliro {

Value to_value(const Transcript& transcript) {
    Value segments = Value::array();
    for (const auto& segment : transcript.segments) {
        Value item = Value::object();
        item["start"] = segment.start;
        item["end"] = segment.end;
        // A segment without a speaker keeps the key with a null value, so every item has the same
        // four keys.
        item["speaker"] = segment.speaker ? Value(*segment.speaker) : Value(nullptr);
        item["text"] = segment.text;
        segments.push_back(std::move(item));
    }
    Value result = Value::object();
    result["text"] = transcript.text;
    result["segments"] = std::move(segments);
    return result;
}

}  // namespace taliro
