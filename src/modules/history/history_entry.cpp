#include "modules/history/history_entry.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/file_io.hpp"

namespace taliro {
namespace {

// Reads one of the required string members; false after recording why it cannot.
template <typename Field>
bool read_text_member(const nlohmann::json& object, const Field& field, HistoryEntry& entry,
                      std::string& error) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry.*field.member)>, std::string>) {
        const nlohmann::json::const_iterator found = object.find(field.key);
        if (found == object.end()) {
            error = std::string("missing member `") + field.key + "`";
            return false;
        }
        if (!found->is_string()) {
            error = std::string("member `") + field.key + "` is not a string";
            return false;
        }
        entry.*field.member = found->get<std::string>();
    }
    return true;
}

bool is_valid_segment(const nlohmann::json& segment) {
    if (!segment.is_object()) return false;
    const auto speaker = segment.find("speaker");
    return segment.contains("start") && segment["start"].is_number() && segment.contains("end") &&
           segment["end"].is_number() && segment.contains("text") && segment["text"].is_string() &&
           (speaker == segment.end() || speaker->is_string() || speaker->is_null());
}

// A segment with its members in the order the core answers them, whatever order it came in.
OrderedJson ordered_segment(const nlohmann::json& segment) {
    OrderedJson ordered{{"start", segment["start"]}, {"end", segment["end"]}};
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
    std::string error;
    const bool read = std::apply(
        [&](const auto&... field) {
            return (read_text_member(object, field, entry, error) && ...);
        },
        HistoryEntry::kWire.fields);
    if (!read) return tl::unexpected(std::move(error));
    // Segments are an addition that older files lack; a malformed one is left out like any other
    // unknown member, so the entry itself stays readable.
    const auto segments = object.find("segments");
    if (segments != object.end() && !segments->empty() && are_valid_segments(*segments)) {
        entry.segments = OrderedJson::array();
        for (const auto& segment : *segments) entry.segments->push_back(ordered_segment(segment));
    }
    return entry;
}

std::optional<HistoryEntry> read_history_entry_file(const std::filesystem::path& path) {
    const auto text = read_text_file(path);
    if (!text) return std::nullopt;
    auto entry =
        history_entry_from_json(nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false));
    if (!entry) return std::nullopt;
    return std::move(*entry);
}

}  // namespace taliro
