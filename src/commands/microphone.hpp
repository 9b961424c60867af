#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/event_sink.hpp"
#include "commands/capture_control.hpp"
#include "handler/command.hpp"
#include "modules/capture/capture.hpp"
#include "modules/microphone/support.hpp"

namespace taliro::commands {

// A recording of the default microphone moved to the new default.
struct MicrophoneSwitch {
    std::string source;
    std::string message;  // a complete sentence

    static constexpr auto kWire =
        wire_record("MicrophoneSwitch", field("source", &MicrophoneSwitch::source),
                    field("message", &MicrophoneSwitch::message));
};

// A microphone recording ended before its stop.
inline constexpr Event<capture::EarlyEnd> kMicrophoneEndedEvent{"microphone-ended"};
inline constexpr Event<MicrophoneSwitch> kMicrophoneSwitchedEvent{"microphone-switched"};

// Recording the microphone in the core, written to disk as it arrives.
struct StartMicrophoneCaptureArgs {
    std::optional<std::string> source;  // none or empty: the default microphone
};
inline constexpr auto kStartMicrophoneCaptureArgs =
    arg_list(arg("source", &StartMicrophoneCaptureArgs::source));

struct MicrophoneStart {
    StartedCapture capture;
    std::string source;                  // the source actually recorded
    std::optional<std::string> warning;  // set when the default is recorded instead of the asked

    static constexpr auto kWire = wire_record("MicrophoneStart", spread(&MicrophoneStart::capture),
                                              field("source", &MicrophoneStart::source),
                                              field("warning", &MicrophoneStart::warning));
};

struct MicrophoneStop {
    StartedCapture capture;
    std::uint64_t duration_ms = 0;
    double peak = 0;
    std::optional<capture::EarlyEnd> ended_early;

    static constexpr auto kWire = wire_record("MicrophoneStop", spread(&MicrophoneStop::capture),
                                              field("durationMs", &MicrophoneStop::duration_ms),
                                              field("peak", &MicrophoneStop::peak),
                                              field("endedEarly", &MicrophoneStop::ended_early));
};

struct MicrophoneLevel {
    double level = 0;

    static constexpr auto kWire =
        wire_record("MicrophoneLevel", field("level", &MicrophoneLevel::level));
};

Result<microphone::MicrophoneSupport> microphone_support(AppContext& context);
// The sources the sound server offers; none without a sound server.
Result<std::vector<InputSource>> list_microphones(AppContext& context);
Result<MicrophoneStart> start_microphone_capture(const StartMicrophoneCaptureArgs& args,
                                                 AppContext& context);
Result<MicrophoneStop> stop_microphone_capture(AppContext& context);
Result<MicrophoneLevel> microphone_level(AppContext& context);

inline constexpr CommandSpec kMicrophoneSupport = command<microphone_support>("microphone_support");
inline constexpr CommandSpec kListMicrophones = command<list_microphones>("list_microphones");
inline constexpr CommandSpec kStartMicrophoneCapture =
    command<kStartMicrophoneCaptureArgs, start_microphone_capture>("start_microphone_capture");
inline constexpr CommandSpec kStopMicrophoneCapture =
    command<stop_microphone_capture>("stop_microphone_capture");
inline constexpr CommandSpec kMicrophoneLevel = command<microphone_level>("microphone_level");

}  // namespace taliro::commands
