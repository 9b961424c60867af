#include "commands/system_audio.hpp"

#include <filesystem>
#include <string>

#include "commands/capture_control.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/system_audio/support_check.hpp"

namespace taliro::commands {
namespace {

constexpr CaptureStateTexts kTexts{
    .already_running = "A system-audio capture is already running.",
    .none_running = "No system-audio capture is running.",
};

}  // namespace

CommandResult system_audio_support(AppContext& context) {
    const auto support = system_audio::check_support(*context.system_audio.host);
    return Value{{"supported", support.supported},
                 {"reason", support.reason ? Value(*support.reason) : Value(nullptr)}};
}

CommandResult start_system_audio_capture(AppContext& context) {
    SystemAudioState& state = context.system_audio;
    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::TranscriptionError,
                    "Could not create system-audio WAV: " + temp_dir.error());
    const std::filesystem::path path = *temp_dir / system_track_name();
    const auto started =
        start_capture(state, path, capture::CaptureSource::default_output(state.host), kTexts);
    if (!started) return tl::unexpected(started.error());
    return Value{{"path", started->path}, {"startedAtEpochMs", started->started_at_epoch_ms}};
}

CommandResult stop_system_audio_capture(AppContext& context) {
    const auto stopped = stop_capture(context.system_audio, kTexts);
    if (!stopped) return tl::unexpected(stopped.error());
    return Value{{"path", stopped->path},
                 {"startedAtEpochMs", stopped->started_at_epoch_ms},
                 {"peak", shortest_double(stopped->stats.peak)},
                 {"endedEarly", optional_early_end(stopped->stats.ended_early)}};
}

}  // namespace taliro::commands
