#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "handler/command.hpp"

namespace taliro::commands {

// A microphone recording ended before its stop: {"message": sentence, "recordedMs": number}.
inline constexpr std::string_view kMicrophoneEndedEvent = "microphone-ended";
// A recording of the default microphone moved to the new default: {"source": name, "message":
// sentence}.
inline constexpr std::string_view kMicrophoneSwitchedEvent = "microphone-switched";

// Recording the microphone in the core, written to disk as it arrives.
struct StartMicrophoneCaptureArgs {
    std::optional<std::string> source;  // none or empty: the default microphone
};
inline constexpr auto kStartMicrophoneCaptureArgs =
    arg_list(arg("source", &StartMicrophoneCaptureArgs::source));

CommandResult microphone_support(AppContext& context);
CommandResult list_microphones(AppContext& context);
CommandResult start_microphone_capture(const StartMicrophoneCaptureArgs& args, AppContext& context);
CommandResult stop_microphone_capture(AppContext& context);
CommandResult microphone_level(AppContext& context);

inline constexpr CommandSpec kMicrophoneSupport = command<microphone_support>("microphone_support");
inline constexpr CommandSpec kListMicrophones = command<list_microphones>("list_microphones");
inline constexpr CommandSpec kStartMicrophoneCapture =
    command<kStartMicrophoneCaptureArgs, start_microphone_capture>("start_microphone_capture");
inline constexpr CommandSpec kStopMicrophoneCapture =
    command<stop_microphone_capture>("stop_microphone_capture");
inline constexpr CommandSpec kMicrophoneLevel = command<microphone_level>("microphone_level");

}  // namespace taliro::commands
