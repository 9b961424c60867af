#include "modules/system_audio/support_check.hpp"

namespace taliro::system_audio {

// The operating system's version decides; there is no audio service to ask.
SystemAudioSupport check_support(AudioHost&) {
    return support_from_sw_vers();
}

}  // namespace taliro::system_audio
