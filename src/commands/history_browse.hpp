#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handler/command.hpp"
#include "modules/history/history_entry.hpp"
#include "modules/history/history_index.hpp"

namespace taliro::commands {

// Browsing a long history a page at a time through its index: the list, a search, and one whole
// entry. The entry files stay the truth; the index only speeds up reading them.
struct ListHistoryPageArgs {
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> limit;
};
inline constexpr auto kListHistoryPageArgs = arg_list(arg("offset", &ListHistoryPageArgs::offset),
                                                      arg("limit", &ListHistoryPageArgs::limit));

struct SearchHistoryArgs {
    std::string query;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> limit;
};
inline constexpr auto kSearchHistoryArgs =
    arg_list(arg("query", &SearchHistoryArgs::query), arg("offset", &SearchHistoryArgs::offset),
             arg("limit", &SearchHistoryArgs::limit));

struct GetHistoryEntryArgs {
    std::string id;
};
inline constexpr auto kGetHistoryEntryArgs = arg_list(arg("id", &GetHistoryEntryArgs::id));

// One page of sessions, newest first, and how many there are in all.
struct SessionPage {
    std::size_t total = 0;
    std::vector<SessionListing> sessions;
    // Set while the index is first built: the page comes from the entry files' names, and
    // `total` counts the files.
    std::optional<IndexProgress> indexing;

    static constexpr auto kWire = wire_record("SessionPage", field("total", &SessionPage::total),
                                              field("sessions", &SessionPage::sessions),
                                              omittable_field("indexing", &SessionPage::indexing));
};

// As SessionPage, for the sessions that match, each with its excerpt (ranges in UTF-16 code
// units). Matches are counted only so far beyond the page, a thousand more: when there may be
// more than `total`, `totalIsLowerBound` says so.
struct SearchPage {
    std::size_t total = 0;
    bool total_is_lower_bound = false;
    std::vector<SessionHit> sessions;
    // Set while the index is first built, when a search finds nothing yet: ask again.
    std::optional<IndexProgress> indexing;

    static constexpr auto kWire =
        wire_record("SearchPage", field("total", &SearchPage::total),
                    field("totalIsLowerBound", &SearchPage::total_is_lower_bound),
                    field("sessions", &SearchPage::sessions),
                    omittable_field("indexing", &SearchPage::indexing));
};

Result<SessionPage> list_history_page(const ListHistoryPageArgs& args, AppContext& context);
Result<SearchPage> search_history(const SearchHistoryArgs& args, AppContext& context);
// The entry stored in the file "{id}.json", with its segments when it has them.
Result<HistoryEntry> get_history_entry(const GetHistoryEntryArgs& args, AppContext& context);

inline constexpr CommandSpec kListHistoryPage =
    command<kListHistoryPageArgs, list_history_page>("list_history_page");
inline constexpr CommandSpec kSearchHistory =
    command<kSearchHistoryArgs, search_history>("search_history");
inline constexpr CommandSpec kGetHistoryEntry =
    command<kGetHistoryEntryArgs, get_history_entry>("get_history_entry");

}  // namespace taliro::commands
