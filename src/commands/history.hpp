#pragma once

#include <string>
#include <vector>

#include "commands/history_entry.hpp"
#include "handler/command.hpp"

namespace taliro::commands {

// The session history: one JSON file per entry in the history directory.
struct SaveHistoryEntryArgs {
    HistoryEntry entry;
};
inline constexpr auto kSaveHistoryEntryArgs = arg_list(arg("entry", &SaveHistoryEntryArgs::entry));

struct DeleteHistoryEntryArgs {
    std::string id;
};
inline constexpr auto kDeleteHistoryEntryArgs = arg_list(arg("id", &DeleteHistoryEntryArgs::id));

// Every readable entry, newest first, without its segments.
Result<std::vector<HistoryEntry>> list_history(AppContext& context);
Result<NoResult> save_history_entry(const SaveHistoryEntryArgs& args, AppContext& context);
Result<NoResult> delete_history_entry(const DeleteHistoryEntryArgs& args, AppContext& context);

inline constexpr CommandSpec kListHistory = command<list_history>("list_history");
inline constexpr CommandSpec kSaveHistoryEntry =
    command<kSaveHistoryEntryArgs, save_history_entry>("save_history_entry");
inline constexpr CommandSpec kDeleteHistoryEntry =
    command<kDeleteHistoryEntryArgs, delete_history_entry>("delete_history_entry");

}  // namespace taliro::commands
