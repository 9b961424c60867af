#pragma once

#include "base/json.hpp"

namespace taliro {

// The command table and the core's events, for the page's typed catalogue to be checked against:
// {"commands":[{"name":...,"args":[{"key":...,"type":...,"required":...}, ...]}, ...],
//  "events":[...]}, commands in table order and arguments in declaration order.
Value command_list();

}  // namespace taliro
