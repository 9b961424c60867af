#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"
#include "handler/command.hpp"

namespace taliro {

// One finished session as the page stores it. All members are required strings.
struct HistoryEntry {
    std::string id;
    std::string created_at;
    std::string kind;
    std::string style_id;
    std::string style_name;
    std::string transcript;
    std::string summary;
};

// Reads the seven members by key, ignoring any others; the error names the first member that
// is missing or not a string.
tl::expected<HistoryEntry, std::string> history_entry_from_json(const nlohmann::json& object);

// The record with its members in declaration order, under their camelCase keys.
Value to_value(const HistoryEntry& entry);

// A history entry given as a command argument is checked and read in one pass.
template <>
struct ArgKind<HistoryEntry> {
    static constexpr ArgType type = ArgType::Object;
    static tl::expected<HistoryEntry, std::string> read(const nlohmann::json& value) {
        auto entry = history_entry_from_json(value);
        if (!entry) return tl::unexpected("expected a history entry: " + entry.error());
        return entry;
    }
};

}  // namespace taliro
