#pragma once

#include <optional>
#include <string>

#include "modules/capture/capture_state.hpp"
#include "modules/microphone/core_switch.hpp"

namespace taliro {

// The one microphone recording, shared by the microphone commands.
struct MicrophoneState : capture::CaptureState {
    // Why the core does not record the microphone here, when it has been told not to. Read once,
    // at start-up, like the audio service.
    std::optional<std::string> turned_off = microphone::core_microphone_turned_off_here();
};

}  // namespace taliro
