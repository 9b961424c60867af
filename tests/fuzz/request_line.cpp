// One line of the headless transport: the request's shape, the command's name, and the checks and
// reading of its arguments that bind the call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "fuzz/fuzz_check.hpp"
#include "lib/command_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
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
    // Checking and reading the arguments must never throw: an exception here would escape the
    // router before the call settles. The bound call itself is not run.
    try {
        const auto bound = command->binder(command->name, args);
        // A rejection goes back to the caller as a JSON string.
        if (!bound)
            require(!taliro::to_json_text(nlohmann::json(bound.error())).empty(),
                    "a rejection is sent");
    } catch (const std::exception& e) {
        require(false, e.what());
    }
    return 0;
}
