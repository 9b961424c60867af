#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/wire.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro {

// Where a session's transcript came from. Stored entries keep it as their own text, which the
// page reads with a fallback, so the member stays a string described by these values.
enum class TranscriptOrigin { Mic, Meeting, Upload, Typed };

template <>
struct WireEnum<TranscriptOrigin> {
    static constexpr std::string_view name = "TranscriptOrigin";
    static constexpr std::array<std::string_view, 4> values = {"mic", "meeting", "upload", "typed"};
};

// One finished session as the page stores it: seven required strings and, when the transcript
// came with timed segments, those segments as the core returned them.
struct HistoryEntry {
    std::string id;
    std::string created_at;
    std::string origin;  // "kind" in the stored file: where the transcript came from
    std::string style_id;
    std::string style_name;
    std::string transcript;
    std::string report;
    // A non-empty array of {start, end, speaker (when given), text}, or absent.
    std::optional<OrderedJson> segments;

    static constexpr auto kWire = wire_record(
        "HistoryEntry", field("id", &HistoryEntry::id),
        field("createdAt", &HistoryEntry::created_at),
        described_field<TranscriptOrigin>("kind", &HistoryEntry::origin),
        field("styleId", &HistoryEntry::style_id), field("styleName", &HistoryEntry::style_name),
        field("transcript", &HistoryEntry::transcript), field("summary", &HistoryEntry::report),
        omittable_field<std::vector<TranscriptSegment>>("segments", &HistoryEntry::segments));
};

// Reads the seven members by key and `segments` when it is a well-formed array, ignoring any
// other member; the error names the first required member that is missing or not a string.
tl::expected<HistoryEntry, std::string> history_entry_from_json(const nlohmann::json& object);

// The entry an entry file holds; nothing when it cannot be read or holds no entry.
std::optional<HistoryEntry> read_history_entry_file(const std::filesystem::path& path);

// Whether a `segments` member is an array of objects with numeric `start` and `end`, a string
// `text`, and a `speaker` that is a string or null when present.
bool are_valid_segments(const nlohmann::json& segments);

}  // namespace taliro
