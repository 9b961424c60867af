#pragma once

#include "handler/command.hpp"

namespace taliro::commands {

// Recording what the computer plays while a meeting is recorded.
CommandResult system_audio_support(AppContext& context);
CommandResult start_system_audio_capture(AppContext& context);
CommandResult stop_system_audio_capture(AppContext& context);

inline constexpr CommandSpec kSystemAudioSupport =
    command<system_audio_support>("system_audio_support");
inline constexpr CommandSpec kStartSystemAudioCapture =
    command<start_system_audio_capture>("start_system_audio_capture");
inline constexpr CommandSpec kStopSystemAudioCapture =
    command<stop_system_audio_capture>("stop_system_audio_capture");

}  // namespace taliro::commands
