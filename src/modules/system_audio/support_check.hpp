#pragma once

#include "modules/system_audio/support.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::system_audio {

// Whether this computer can record what it plays, asked the way its operating system allows.
// One implementation file per operating system, chosen by CMake.
SystemAudioSupport check_support(AudioHost& host);

}  // namespace taliro::system_audio
