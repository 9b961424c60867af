/*
 * Declares the system-audio commands and the values they exchange with the page. A start answers
 * with a StartedCapture, and the stop answers with the same type again plus what was learnt while
 * recording, so the page can match the two.
 */
#pragma once

#include <optional>
#include <string>

#include "commands/capture_control.hpp"
#include "handler/command.hpp"
#include "modules/capture/capture.hpp"
#include "modules/system_audio/support.hpp"

namespace taliro::commands {

// Recording what the computer plays while a meeting is recorded.
struct SystemAudioStop {
    StartedCapture capture;
    double peak = 0;
    // Empty unless the statistics of the stopped capture carry an early end; the stop itself still
    // succeeds when it is set.
    std::optional<capture::EarlyEnd> ended_early;

    // The capture is given no field name of its own, unlike the peak and the early end. Renaming
    // either of those strings changes what the page receives.
    static constexpr auto kWire = wire_record("SystemAudioStop", spread(&SystemAudioStop::capture),
                                              field("peak", &SystemAudioStop::peak),
                                              field("endedEarly", &SystemAudioStop::ended_early));
};

struct StartSystemAudioCaptureArgs {
    // The output device to record by its name; the default output when none is given.
    std::optional<std::string> output;
};
inline constexpr auto kStartSystemAudioCaptureArgs =
    arg_list(arg("output", &StartSystemAudioCaptureArgs::output));

Result<system_audio::SystemAudioSupport> system_audio_support(AppContext& context);
// The track goes into the directory for temporary recordings under a generated name; the caller
// chooses only the device.
Result<StartedCapture> start_system_audio_capture(const StartSystemAudioCaptureArgs& args,
                                                  AppContext& context);
Result<SystemAudioStop> stop_system_audio_capture(AppContext& context);

inline constexpr CommandSpec kSystemAudioSupport =
    command<system_audio_support>("system_audio_support");
inline constexpr CommandSpec kStartSystemAudioCapture =
    command<kStartSystemAudioCaptureArgs, start_system_audio_capture>("start_system_audio_capture");
inline constexpr CommandSpec kStopSystemAudioCapture =
    command<stop_system_audio_capture>("stop_system_audio_capture");

}  // namespace taliro::commands
