#pragma once

#include "modules/capture/capture_state.hpp"

namespace taliro {

// The one microphone recording, shared by the microphone commands.
struct MicrophoneState : capture::CaptureState {};

}  // namespace taliro
