/*
 * Starts and stops the recording of what the computer plays, and reports whether the system
 * supports it. The work is done by the shared `start_capture` and `stop_capture`, to which these
 * functions give the system-audio state, a source, a path and their own messages. One
 * `context.system_audio` serves all three, so a stop acts on what an earlier start left there.
 */
#include "commands/system_audio.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "base/try.hpp"
#include "commands/capture_control.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/system_audio/support_check.hpp"

namespace taliro::commands {
namespace {

constexpr CaptureStateTexts kSystemAudioTexts{
    .already_running = "A system-audio capture is already running.",
    .none_running = "No system-audio capture is running.",
};

}  // namespace

Result<system_audio::SystemAudioSupport> system_audio_support(AppContext& context) {
    return system_audio::check_support(*context.system_audio.host);
}

Result<StartedCapture> start_system_audio_capture(const StartSystemAudioCaptureArgs& args,
                                                  AppContext& context) {
    SystemAudioState& state = context.system_audio;
    const auto temp_dir = context.paths.temp_dir();
    // A missing directory is reported as a TranscriptionError here, unlike the FileWriteError of
    // the streamed recordings; a caller that tells errors apart by kind has to expect that.
    if (!temp_dir)
        return fail(ErrorKind::TranscriptionError,
                    "Could not create system-audio WAV: " + temp_dir.error());
    const std::filesystem::path path = *temp_dir / system_track_name();
    // The device is looked up by the given name; without one, the source is made for the default
    // output.
    auto source = args.output ? capture::CaptureSource::output(state.host, *args.output)
                              : capture::CaptureSource::default_output(state.host);
    return start_capture(state, path, std::move(source), kSystemAudioTexts);
}

Result<SystemAudioStop> stop_system_audio_capture(AppContext& context) {
    // A failed stop returns its error here, so the result below is built only from a capture that
    // did stop.
    TALIRO_TRY(auto stopped,
               stop_capture(context.system_audio, kSystemAudioTexts, context.recovered_recording));
    return SystemAudioStop{.capture = std::move(stopped.capture),
                           .peak = shortest_double(stopped.stats.peak),
                           .ended_early = std::move(stopped.stats.ended_early)};
}

}  // namespace taliro::commands
