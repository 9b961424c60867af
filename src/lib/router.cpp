#include "lib/router.hpp"

#include <future>

#include <fmt/format.h>

#include "lib/command_table.hpp"

namespace taliro {
namespace {

Settlement run_handler(const CommandSpec& command, const Args& args, AppContext& context) {
    try {
        auto result = command.handler(args, context);
        if (result) return {Settlement::Outcome::Ok, to_json_text(*result)};
        return {Settlement::Outcome::Error, to_json_text(result.error().to_json())};
    } catch (const std::exception& e) {
        // Handlers report failures as values; an escaped exception is a bug, but the call must
        // still settle.
        const TaliroError error(
            ErrorKind::InternalError,
            fmt::format("The command {} failed unexpectedly: {}", command.name, e.what()));
        return {Settlement::Outcome::Error, to_json_text(error.to_json())};
    }
}

}  // namespace

void Router::dispatch(std::string_view name, nlohmann::json args, Settle settle) {
    const CommandSpec* command = find_command(name);
    if (command == nullptr) {
        settle({Settlement::Outcome::Rejected, fmt::format("command {} not found", name)});
        return;
    }
    if (auto rejection = check_args(command->name, command->args, args)) {
        settle({Settlement::Outcome::Rejected, std::move(*rejection)});
        return;
    }
    const bool started =
        m_context.tasks.spawn([this, command, args = Args(std::move(args)), settle] {
            settle(run_handler(*command, args, m_context));
        });
    if (!started) {
        const TaliroError error(
            ErrorKind::InternalError,
            fmt::format("The command {} could not be started: the system cannot create another "
                        "thread.",
                        command->name));
        settle({Settlement::Outcome::Error, to_json_text(error.to_json())});
    }
}

Settlement Router::call(std::string_view name, nlohmann::json args) {
    std::promise<Settlement> promise;
    auto future = promise.get_future();
    dispatch(name, std::move(args), [&promise](Settlement s) { promise.set_value(std::move(s)); });
    return future.get();
}

}  // namespace taliro
