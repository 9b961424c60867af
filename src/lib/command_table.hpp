#pragma once

#include <span>
#include <string_view>

#include "handler/command.hpp"

namespace taliro {

// The commands of the page and the window's services, with their argument lists, handlers and
// result types.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; null for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace taliro
