/*
 * Decides support by whether the audio host has a default output device.
 */
#include "modules/system_audio/support_check.hpp"

namespace taliro::system_audio {

SystemAudioSupport check_support(AudioHost& host) {
    return support_from_audio_host(host);
}

}  // namespace taliro::system_audio
