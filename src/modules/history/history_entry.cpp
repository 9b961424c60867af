#include "modules/history/history_entry.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace taliro {
namespace {

using Member = std::pair<const char*, std::string HistoryEntry::*>;

constexpr std::array<Member, 7> kMembers = {{
    {"id", &HistoryEntry::id},
    {"createdAt", &HistoryEntry::created_at},
    {"kind", &HistoryEntry::kind},
    {"styleId", &HistoryEntry::style_id},
    {"styleName", &HistoryEntry::style_name},
    {"transcript", &HistoryEntry::transcript},
    {"summary", &HistoryEntry::summary},
}};

bool is_valid_segment(const nlohmann::json& segment) {
    if (!segment.is_object()) return false;
    const auto speaker = segment.find("speaker");
    return segment.contains("start") && segment["start"].is_number() && segment.contains("end") &&
           segment["end"].is_number() && segment.contains("text") && segment["text"].is_string() &&
           (speaker == segment.end() || speaker->is_string() || speaker->is_null());
}

// A segment with its members in the order the core answers them, whatever order it came in.
Value ordered_segment(const nlohmann::json& segment) {
    Value ordered{{"start", segment["start"]}, {"end", segment["end"]}};
    if (segment.contains("speaker")) ordered["speaker"] = segment["speaker"];
    ordered["text"] = segment["text"];
    return ordered;
}

}  // namespace

bool are_valid_segments(const nlohmann::json& segments) {
    return segments.is_array() && std::all_of(segments.begin(), segments.end(), is_valid_segment);
}

tl::expected<HistoryEntry, std::string> history_entry_from_json(const nlohmann::json& object) {
    if (!object.is_object()) return tl::unexpected(std::string("expected an object"));
    HistoryEntry entry;
    for (const auto& [key, member] : kMembers) {
        const auto found = object.find(key);
        if (found == object.end())
            return tl::unexpected(std::string("missing member `") + key + "`");
        if (!found->is_string())
            return tl::unexpected(std::string("member `") + key + "` is not a string");
        entry.*member = found->get<std::string>();
    }
    // Segments are an addition that older files lack; a malformed one is left out like any other
    // unknown member, so the entry itself stays readable.
    const auto segments = object.find("segments");
    if (segments != object.end() && !segments->empty() && are_valid_segments(*segments)) {
        entry.segments = Value::array();
        for (const auto& segment : *segments) entry.segments->push_back(ordered_segment(segment));
    }
    return entry;
}

Value to_value(const HistoryEntry& entry, WithSegments with_segments) {
    Value value = Value::object();
    for (const auto& [key, member] : kMembers) value[key] = entry.*member;
    if (with_segments == WithSegments::Yes && entry.segments) value["segments"] = *entry.segments;
    return value;
}

}  // namespace taliro
