/*
 * Builds one JSON catalogue from the static command table and the event list. A single WireTypes
 * is handed to each describer, and the closing return reads its records and enums, so whatever
 * uses a type must be described before then.
 */
#include "lib/command_list.hpp"

#include <array>

#include "cloud/registration.hpp"
#include "commands/call_detection.hpp"
#include "commands/llm.hpp"
#include "commands/microphone.hpp"
#include "lib/command_table.hpp"
#include "modules/transcription/live_track_transcriber.hpp"
#include "modules/transcription/pipeline.hpp"

namespace taliro {
namespace {

// One event: its name and the type of its payload.
struct EventEntry {
    std::string_view name;
    TypeDescriber payload;
};

template <typename Payload>
constexpr EventEntry event_entry(const Event<Payload>& event) {
    // Payload is deduced from the event constant, so name and payload type cannot drift apart.
    // Only the describer's address is stored; it runs in command_list().
    return {event.name, &describe_type<Payload>};
}

// Every event the core emits.
constexpr auto kEvents = std::to_array<EventEntry>({
    event_entry(kTranscriptionProgressEvent),
    event_entry(cloud::kCloudReadyEvent),
    event_entry(cloud::kCloudErrorEvent),
    event_entry(commands::kMicrophoneEndedEvent),
    event_entry(commands::kMicrophoneSwitchedEvent),
    event_entry(commands::kReportTextEvent),
    event_entry(commands::kCallOfferEvent),
    event_entry(kLiveSegmentEvent),
    event_entry(kLivePauseEvent),
});

OrderedJson command_entry(const CommandSpec& command, WireTypes& types) {
    OrderedJson args = OrderedJson::array();
    for (const auto& spec : command.args) {
        OrderedJson arg{{"key", spec.key},
                        {"type", arg_type_name(spec.type)},
                        {"required", spec.presence == Presence::Required}};
        // Null for plain types such as a string or number, where "type" already says everything;
        // calling it unchecked would crash.
        if (spec.shape != nullptr) arg["shape"] = spec.shape(types);
        args.push_back(std::move(arg));
    }
    return {{"name", command.name}, {"args", std::move(args)}, {"result", command.result(types)}};
}

}  // namespace

OrderedJson command_list() {
    WireTypes types;
    OrderedJson commands = OrderedJson::array();
    OrderedJson services = OrderedJson::array();
    // Both branches are lvalues, so the entry lands in the chosen array itself, not in a copy: a
    // WindowOnly command goes to services.
    for (const auto& command : command_table())
        (command.reach == Reach::Anywhere ? commands : services)
            .push_back(command_entry(command, types));
    OrderedJson events = OrderedJson::array();
    for (const auto& event : kEvents)
        events.push_back({{"name", event.name}, {"payload", event.payload(types)}});
    // Takes the same collector, so it has to run before types.records() and types.enums() are
    // read.
    OrderedJson errors = describe_error_kinds(types);
    return {{"commands", std::move(commands)}, {"services", std::move(services)},
            {"events", std::move(events)},     {"errors", std::move(errors)},
            {"records", types.records()},      {"enums", types.enums()}};
}

}  // namespace taliro
