#pragma once

#include "modules/capture/capture_state.hpp"

namespace taliro {

// The one recording of what the computer plays, shared by the system-audio commands.
struct SystemAudioState : capture::CaptureState {};

}  // namespace taliro
