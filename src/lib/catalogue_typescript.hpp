#pragma once

#include <string>

#include "base/json.hpp"

namespace taliro {

// The page's catalogue as a TypeScript module, from a command list (see command_list.hpp): an
// interface per record, the argument and result types of each command and window service by
// name, and the payload of each event. Equal lists give equal text.
std::string catalogue_typescript(const OrderedJson& command_list);

}  // namespace taliro
