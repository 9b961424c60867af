#pragma once

#include "base/json.hpp"

namespace taliro {

// The command table, the window's services, the core's events and its error kinds, from which
// the page's catalogue is generated:
// {"commands":[{"name":…,"args":[{"key":…,"type":…,"required":…}, …],"result":TYPE}, …],
//  "services":[… the same, for what only the window answers …],
//  "events":[{"name":…,"payload":TYPE}, …],
//  "errors":[{"type":…,"message":TYPE}, …],
//  "records":{NAME:[{"key":…,"type":TYPE,"required":…}, …], …},
//  "enums":{NAME:[VALUE, …], …}}
// in table and declaration order. TYPE is a wire type as WireTypes describes it; an argument of
// type "object" or "array", or one that names a value of an enumeration, also has its TYPE
// under "shape".
OrderedJson command_list();

}  // namespace taliro
