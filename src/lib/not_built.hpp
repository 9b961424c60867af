#pragma once

#include <string_view>

#include "lib/command.hpp"

namespace taliro {

// The answer of a command whose subsystem this build does not include yet.
inline CommandResult not_built(std::string_view command) {
    return fail(ErrorKind::InternalError,
                std::string("The command ") + std::string(command) + " is not available yet.");
}

}  // namespace taliro
