/*
 * Answers the page's microphone commands: whether capture is supported, which sources exist,
 * start, stop and the current level. A start chooses a source, names a new WAV file in the
 * temporary directory and hands both to start_capture together with the microphone state of the
 * application context; the stop passes that same state to stop_capture, and the level is read from
 * it under its mutex. In between, a move to another device or an early end reaches the page as an
 * event.
 */
#include "commands/microphone.hpp"

#include <filesystem>

#include "base/try.hpp"
#include "modules/microphone/source_choice.hpp"
#include "platform/uuid.hpp"

namespace taliro::commands {
namespace {

constexpr CaptureStateTexts kMicrophoneTexts{
    .already_running = "A microphone capture is already running.",
    .none_running = "No microphone capture is running.",
};

// Tells the page, through the application's events, that its recording moved or ended.
capture::CaptureObserver page_observer(EventSink& events) {
    // Both callbacks keep a reference to `events`, so the sink must outlive the capture source
    // that carries this observer.
    return {.switched =
                [&events](const DeviceLabel& device) {
                    emit(events, kMicrophoneSwitchedEvent,
                         MicrophoneSwitch{.source = device.name,
                                          .message = "The default microphone changed; recording "
                                                     "continues from " +
                                                     device.description + "."});
                },
            .ended =
                [&events](const capture::EarlyEnd& ended) {
                    emit(events, kMicrophoneEndedEvent, ended);
                }};
}

}  // namespace

Result<microphone::MicrophoneSupport> microphone_support(AppContext& context) {
    // A reason in `turned_off` is answered without asking the host. start_microphone_capture
    // refuses with the same text, so the two commands agree.
    if (const auto& off = context.microphone.turned_off)
        return microphone::MicrophoneSupport{.supported = false, .reason = *off};
    return microphone::microphone_support(*context.microphone.host);
}

Result<std::vector<InputSource>> list_microphones(AppContext& context) {
    // Without a sound server there is nothing to choose from, which the empty list says.
    auto sources = context.microphone.host->input_sources();
    if (!sources) return std::vector<InputSource>();
    return std::move(*sources);
}

Result<MicrophoneStart> start_microphone_capture(const StartMicrophoneCaptureArgs& args,
                                                 AppContext& context) {
    MicrophoneState& state = context.microphone;
    if (state.turned_off) return fail(ErrorKind::TranscriptionError, *state.turned_off);
    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::TranscriptionError,
                    "Could not create microphone WAV: " + temp_dir.error());
    const auto choice = microphone::choose_source(*state.host, args.source);
    // A failed choice ends the command before a path is made up or a capture begun.
    if (!choice) return fail(ErrorKind::TranscriptionError, choice.error());

    // A main recording, named like every other, so that the start-up sweep keeps it after a
    // crash and the page can offer it.
    const std::filesystem::path path = *temp_dir / ("taliro_companion_" + new_uuid_v4() + ".wav");
    // A recording that follows the default is made without a source name; choice->name then serves
    // only to tell the page what is being recorded.
    auto source = choice->follows_default ? capture::CaptureSource::default_input(state.host)
                                          : capture::CaptureSource::input(state.host, choice->name);
    // Must be set before `source` is moved into start_capture on the next line, or the page would
    // hear of neither a switch nor an early end.
    source.observer = page_observer(context.events);
    TALIRO_TRY(auto started, start_capture(state, path, std::move(source), kMicrophoneTexts));
    return MicrophoneStart{
        .capture = std::move(started), .source = choice->name, .warning = choice->warning};
}

Result<MicrophoneStop> stop_microphone_capture(AppContext& context) {
    TALIRO_TRY(auto stopped,
               stop_capture(context.microphone, kMicrophoneTexts, context.recovered_recording));
    return MicrophoneStop{.capture = std::move(stopped.capture),
                          .duration_ms = stopped.stats.duration_ms,
                          .peak = shortest_double(stopped.stats.peak),
                          .ended_early = std::move(stopped.stats.ended_early)};
}

Result<MicrophoneLevel> microphone_level(AppContext& context) {
    MicrophoneState& state = context.microphone;
    // Stays 0 when no capture is running, so the page may ask at any time without getting an
    // error.
    float level = 0.0f;
    {
        // Held by no audio thread, and only for a look by any command.
        std::lock_guard lock(state.mutex);
        if (state.capture) level = state.capture->level();
    }
    return MicrophoneLevel{.level = shortest_double(level)};
}

}  // namespace taliro::commands
