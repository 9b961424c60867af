#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "handler/command.hpp"
#include "modules/history/history_entry.hpp"

namespace taliro {

// A history entry given as a command argument is checked and read in one pass; segments given
// with it must be well formed, since they are written as they come.
template <>
struct ArgReader<HistoryEntry> {
    static constexpr ArgType type = ArgType::Object;
    static tl::expected<HistoryEntry, std::string> read(const nlohmann::json& value) {
        auto entry = history_entry_from_json(value);
        if (!entry) return tl::unexpected("expected a history entry: " + entry.error());
        const auto segments = value.find("segments");
        if (segments != value.end() && !are_valid_segments(*segments))
            return tl::unexpected(std::string(
                "expected a history entry: member `segments` is not an array of segments"));
        return entry;
    }
};

}  // namespace taliro
