#pragma once

#include "modules/capture/capture_support.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::microphone {

// Whether a microphone can be recorded here, and if not, why.
using MicrophoneSupport = capture::CaptureSupport;

// Supported when the sound server answers and has at least one input device that is not the
// recording of an output.
MicrophoneSupport microphone_support(AudioHost& host);

}  // namespace taliro::microphone
