#include "commands/microphone.hpp"

#include <filesystem>

#include "commands/capture_control.hpp"
#include "modules/microphone/source_choice.hpp"
#include "modules/microphone/support.hpp"
#include "platform/uuid.hpp"

namespace taliro::commands {
namespace {

constexpr CaptureStateTexts kTexts{
    .already_running = "A microphone capture is already running.",
    .none_running = "No microphone capture is running.",
};

Value optional_text(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(nullptr);
}

// Tells the page, through the application's events, that its recording moved or ended.
capture::CaptureObserver page_observer(EventSink& events) {
    return {.switched =
                [&events](const DeviceLabel& device) {
                    events.emit(kMicrophoneSwitchedEvent,
                                Value{{"source", device.name},
                                      {"message",
                                       "The default microphone changed; recording "
                                       "continues from " +
                                           device.description + "."}});
                },
            .ended =
                [&events](const capture::EarlyEnd& ended) {
                    events.emit(kMicrophoneEndedEvent, early_end_record(ended));
                }};
}

}  // namespace

CommandResult microphone_support(AppContext& context) {
    if (const auto& off = context.microphone.turned_off)
        return Value{{"supported", false}, {"reason", *off}};
    const auto support = microphone::microphone_support(*context.microphone.host);
    return Value{{"supported", support.supported}, {"reason", optional_text(support.reason)}};
}

CommandResult list_microphones(AppContext& context) {
    Value list = Value::array();
    // Without a sound server there is nothing to choose from, which the empty list says.
    const auto sources = context.microphone.host->input_sources();
    if (!sources) return list;
    for (const InputSource& source : *sources)
        list.push_back(Value{{"name", source.name},
                             {"description", source.description},
                             {"isDefault", source.is_default}});
    return list;
}

CommandResult start_microphone_capture(const StartMicrophoneCaptureArgs& args,
                                       AppContext& context) {
    MicrophoneState& state = context.microphone;
    if (state.turned_off) return fail(ErrorKind::TranscriptionError, *state.turned_off);
    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::TranscriptionError,
                    "Could not create microphone WAV: " + temp_dir.error());
    const auto choice = microphone::choose_source(*state.host, args.source);
    if (!choice) return fail(ErrorKind::TranscriptionError, choice.error());

    // A main recording, named like every other, so that the start-up sweep keeps it after a
    // crash and the page can offer it.
    const std::filesystem::path path = *temp_dir / ("taliro_companion_" + new_uuid_v4() + ".wav");
    auto source = choice->follows_default ? capture::CaptureSource::default_input(state.host)
                                          : capture::CaptureSource::input(state.host, choice->name);
    source.observer = page_observer(context.events);
    const auto started = start_capture(state, path, std::move(source), kTexts);
    if (!started) return tl::unexpected(started.error());
    return Value{{"path", started->path},
                 {"startedAtEpochMs", started->started_at_epoch_ms},
                 {"source", choice->name},
                 {"warning", optional_text(choice->warning)}};
}

CommandResult stop_microphone_capture(AppContext& context) {
    const auto stopped = stop_capture(context.microphone, kTexts);
    if (!stopped) return tl::unexpected(stopped.error());
    return Value{{"path", stopped->path},
                 {"startedAtEpochMs", stopped->started_at_epoch_ms},
                 {"durationMs", stopped->stats.duration_ms},
                 {"peak", shortest_double(stopped->stats.peak)},
                 {"endedEarly", optional_early_end(stopped->stats.ended_early)}};
}

CommandResult microphone_level(AppContext& context) {
    MicrophoneState& state = context.microphone;
    float level = 0.0f;
    {
        // Held by no audio thread, and only for a look by any command.
        std::lock_guard lock(state.mutex);
        if (state.capture) level = state.capture->level();
    }
    return Value{{"level", shortest_double(level)}};
}

}  // namespace taliro::commands
