#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "handler/command.hpp"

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

// {"total":…,"sessions":[{"file","id","createdAt","kind","styleName","preview"},…]}, newest first.
CommandResult list_history_page(const ListHistoryPageArgs& args, AppContext& context);
// As list_history_page, for the sessions that match, each with an "excerpt":
// {"text":…,"ranges":[[start,end],…]} in UTF-16 code units.
CommandResult search_history(const SearchHistoryArgs& args, AppContext& context);
// The entry stored in the file "{id}.json", with its segments when it has them.
CommandResult get_history_entry(const GetHistoryEntryArgs& args, AppContext& context);

inline constexpr CommandSpec kListHistoryPage =
    command<kListHistoryPageArgs, list_history_page>("list_history_page");
inline constexpr CommandSpec kSearchHistory =
    command<kSearchHistoryArgs, search_history>("search_history");
inline constexpr CommandSpec kGetHistoryEntry =
    command<kGetHistoryEntryArgs, get_history_entry>("get_history_entry");

}  // namespace taliro::commands
