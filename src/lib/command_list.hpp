#pragma once

#include "base/json.hpp"

namespace taliro {

// The command table, the window's services and the core's events, from which the page's
// catalogue is generated:
// {"commands":[{"name":…,"args":[{"key":…,"type":…,"required":…}, …],"result":TYPE}, …],
//  "services":[… the same, for what only the window answers …],
//  "events":[{"name":…,"payload":TYPE}, …],
//  "records":{NAME:[{"key":…,"type":TYPE,"required":…}, …], …}}
// in table and declaration order. TYPE is a wire type as WireTypes describes it; an argument of
// type "object" or "array" also has its TYPE under "shape".
OrderedJson command_list();

}  // namespace taliro
