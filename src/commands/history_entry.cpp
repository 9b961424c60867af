/*
 * Converts a history entry between JSON and its struct. Reading and writing both walk one table of
 * keys and member pointers, so a string member added to the table is at once required on reading
 * and present in the output.
 */
#include "commands/history_entry.hpp"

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

}  // namespace

tl::expected<HistoryEntry, std::string> history_entry_from_json(const nlohmann::json& object) {
    if (!object.is_object()) return tl::unexpected(std::string("expected an object"));
    HistoryEntry entry;
    // Stops at the first fault in table order: an object with neither `id` nor `kind` reports only
    // `id`. Keys outside the table, such as `segments`, are passed over without an error.
    for (const auto& [key, member] : kMembers) {
        const auto found = object.find(key);
        if (found == object.end())
            return tl::unexpected(std::string("missing member `") + key + "`");
        if (!found->is_string())
            return tl::unexpected(std::string("member `") + key + "` is not a string");
        entry.*member = found->get<std::string>();
    }
    return entry;
}

Value to_value(const HistoryEntry& entry) {
    Value value = Value::object();
    for (const auto& [key, member] : kMembers) value[key] = entry.*member;
    return value;
}

}  // namespace taliro
