#pragma once

#include <span>
#include <string_view>

#include "error/taliro_error.hpp"
#include "lib/app_context.hpp"
#include "lib/args.hpp"
#include "lib/json.hpp"

namespace taliro {

using CommandResult = Result<Value>;

// A command handler: checked arguments in, one JSON result or one TaliroError out.
using Handler = CommandResult (*)(const Args& args, AppContext& context);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    Handler handler;
};

}  // namespace taliro
