#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// The configuration document and the page's import and export files.
CommandResult load_app_config(const Args& args, AppContext& context);
CommandResult save_app_config(const Args& args, AppContext& context);
CommandResult read_text_file(const Args& args, AppContext& context);
CommandResult write_text_file(const Args& args, AppContext& context);

}  // namespace taliro::commands
