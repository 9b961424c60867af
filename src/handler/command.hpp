#pragma once

#include <span>
#include <string_view>

#include "base/json.hpp"
#include "error/taliro_error.hpp"
#include "handler/app_context.hpp"
#include "handler/args.hpp"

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
