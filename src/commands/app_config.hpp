/*
 * Declares the commands that load and save the configuration document and that read and write text
 * files at paths the page gives. Each argument list ties a struct's members to the names used in a
 * request, and each CommandSpec binds a function, with its list if it has one, to a command name.
 */
#pragma once

#include <optional>
#include <string>

#include "handler/command.hpp"

namespace taliro::commands {

// The configuration document and the page's import and export files.
struct SaveAppConfigArgs {
    // Written as it stands: saving neither parses nor checks it.
    std::string config_data;
};
inline constexpr auto kSaveAppConfigArgs =
    arg_list(arg("configData", &SaveAppConfigArgs::config_data));

struct ReadTextFileArgs {
    FilePath path;
};
inline constexpr auto kReadTextFileArgs = arg_list(arg("path", &ReadTextFileArgs::path));

struct WriteTextFileArgs {
    FilePath path;
    std::string content;
};
inline constexpr auto kWriteTextFileArgs =
    arg_list(arg("path", &WriteTextFileArgs::path), arg("content", &WriteTextFileArgs::content));

// The stored document's text, or nothing when there is none.
Result<std::optional<std::string>> load_app_config(AppContext& context);
// Writes a temporary file and renames it over the stored document, so a failed write leaves the
// old one in place. A mutex and a lock file make saves take turns.
Result<NoResult> save_app_config(const SaveAppConfigArgs& args, AppContext& context);
Result<std::string> read_text_file(const ReadTextFileArgs& args, AppContext& context);
Result<NoResult> write_text_file(const WriteTextFileArgs& args, AppContext& context);

inline constexpr CommandSpec kLoadAppConfig = command<load_app_config>("load_app_config");
inline constexpr CommandSpec kSaveAppConfig =
    command<kSaveAppConfigArgs, save_app_config>("save_app_config");
inline constexpr CommandSpec kReadTextFile =
    command<kReadTextFileArgs, read_text_file>("read_text_file");
inline constexpr CommandSpec kWriteTextFile =
    command<kWriteTextFileArgs, write_text_file>("write_text_file");

}  // namespace taliro::commands
