// One line of the headless transport: the request's shape, the command's name and the checks of
// its arguments, then every accessor a handler may use on arguments that passed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/history_entry.hpp"
#include "fuzz/fuzz_check.hpp"
#include "lib/command_table.hpp"
#include "base/json.hpp"

namespace {

using taliro::ArgType;
using taliro::fuzz::require;

// Reads one argument as its handler would; passing the checks must make this safe.
void read_checked(const taliro::Args& args, const taliro::ArgSpec& spec) {
    const bool given = !args.value(spec.key).is_null();
    if (spec.presence == taliro::Presence::Optional && !given) return;
    switch (spec.type) {
        case ArgType::String:
            (void)args.string(spec.key);
            (void)args.optional_string(spec.key);
            break;
        case ArgType::Number:
            (void)args.number(spec.key);
            break;
        case ArgType::Boolean:
            (void)args.boolean(spec.key);
            (void)args.optional_boolean(spec.key);
            break;
        case ArgType::U32:
            (void)args.u32(spec.key);
            break;
        case ArgType::I64:
            (void)args.i64(spec.key);
            break;
        case ArgType::Any:
            break;
        case ArgType::HistoryEntry:
            require(taliro::history_entry_from_json(args.value(spec.key)).has_value(),
                    "a checked history entry reads");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) return 0;
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) return 0;
    const auto found = request.find("args");
    nlohmann::json args =
        found == request.end() || found->is_null() ? nlohmann::json::object() : *found;

    const taliro::CommandSpec* command = taliro::find_command(cmd->get_ref<const std::string&>());
    if (command == nullptr) return 0;
    if (const auto rejection = taliro::check_args(command->name, command->args, args)) {
        // The rejection goes back to the caller as a JSON string.
        require(!taliro::to_json_text(nlohmann::json(*rejection)).empty(), "a rejection is sent");
        return 0;
    }
    const taliro::Args checked(std::move(args));
    // An accessor that throws here would be an exception escaping a handler.
    try {
        for (const auto& spec : command->args) read_checked(checked, spec);
    } catch (const std::exception& e) {
        require(false, e.what());
    }
    return 0;
}
