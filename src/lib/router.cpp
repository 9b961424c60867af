#include "lib/router.hpp"

#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "lib/command_table.hpp"

namespace taliro {
namespace {

Settlement run_handler(std::string_view name, const BoundCall& call, AppContext& context) {
    try {
        auto result = call(context);
        if (result) return Settlement::ok(*result);
        return Settlement::error(result.error());
    } catch (const std::exception& e) {
        // Handlers report failures as values; an escaped exception is a bug, but the call must
        // still settle.
        return Settlement::error(
            TaliroError(ErrorKind::InternalError,
                        fmt::format("The command {} failed unexpectedly: {}", name, e.what())));
    }
}

// With TALIRO_TRACE_CALLS set, each call's name goes to standard error as it arrives: which calls
// a start or a page made, in which order, and when (the start-up benchmark reads it).
bool tracing_calls() {
    static const bool tracing = std::getenv("TALIRO_TRACE_CALLS") != nullptr;
    return tracing;
}

}  // namespace

void Router::dispatch(std::string_view name, nlohmann::json args, Settle settle) {
    if (tracing_calls()) write_diagnostic_line(fmt::format("[taliro-companion] call {}", name));
    const CommandSpec* command = find_command(name);
    if (command == nullptr) {
        settle(Settlement::rejected(fmt::format("command {} not found", name)));
        return;
    }
    auto bound = command->binder(command->name, args);
    if (!bound) {
        settle(Settlement::rejected(std::move(bound.error())));
        return;
    }
    const bool started =
        m_context.tasks.spawn([this, name = command->name, call = std::move(*bound), settle] {
            settle(run_handler(name, call, m_context));
        });
    if (!started) {
        settle(Settlement::error(TaliroError(
            ErrorKind::InternalError,
            fmt::format("The command {} could not be started: the system cannot create another "
                        "thread.",
                        command->name))));
    }
}

Settlement Router::call(std::string_view name, nlohmann::json args) {
    std::promise<Settlement> promise;
    auto future = promise.get_future();
    dispatch(name, std::move(args), [&promise](Settlement s) { promise.set_value(std::move(s)); });
    return future.get();
}

}  // namespace taliro
