#include "lib/command_list.hpp"

#include <array>
#include <string_view>

#include "cloud/registration.hpp"
#include "commands/microphone.hpp"
#include "lib/command_table.hpp"
#include "modules/transcription/pipeline.hpp"

namespace taliro {
namespace {

// Every event the core emits.
constexpr std::array<std::string_view, 5> kEvents{
    kTranscriptionProgressEvent,
    cloud::kCloudReadyEvent,
    cloud::kCloudErrorEvent,
    commands::kMicrophoneEndedEvent,
    commands::kMicrophoneSwitchedEvent,
};

}  // namespace

Value command_list() {
    Value commands = Value::array();
    for (const auto& command : command_table()) {
        Value args = Value::array();
        for (const auto& spec : command.args)
            args.push_back({{"key", spec.key},
                            {"type", arg_type_name(spec.type)},
                            {"required", spec.presence == Presence::Required}});
        commands.push_back({{"name", command.name}, {"args", std::move(args)}});
    }
    Value events = Value::array();
    for (const auto event : kEvents) events.push_back(event);
    return {{"commands", std::move(commands)}, {"events", std::move(events)}};
}

}  // namespace taliro
