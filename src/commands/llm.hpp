#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// Turning composed prompts into a report.
CommandResult generate_report(const Args& args, AppContext& context);

}  // namespace taliro::commands
