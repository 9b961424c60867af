#pragma once

#include <span>
#include <string_view>

#include "handler/command.hpp"

namespace taliro {

// The 30 commands of the page, with their argument lists and handlers.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; null for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace taliro
