#pragma once

#include "modules/capture/capture_support.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::system_audio {

// Whether this computer can record what it plays.
using SystemAudioSupport = capture::CaptureSupport;

// macOS: supported from macOS 14.4 on, as `sw_vers -productVersion` tells.
SystemAudioSupport support_from_sw_vers();

// Elsewhere: supported when the audio service has a default output device that can be
// recorded.
SystemAudioSupport support_from_audio_host(AudioHost& host);

}  // namespace taliro::system_audio
