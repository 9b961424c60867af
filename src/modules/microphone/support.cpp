/*
 * Reduces one listing of the host's input sources to a yes or no, with the listing's own error or
 * choose_source's no-device sentence as the reason.
 */
#include "modules/microphone/support.hpp"

#include "modules/microphone/source_choice.hpp"

namespace taliro::microphone {

MicrophoneSupport microphone_support(AudioHost& host) {
    const auto sources = host.input_sources();
    if (!sources) return {.supported = false, .reason = sources.error()};
    if (sources->empty()) return {.supported = false, .reason = no_microphone()};
    return {.supported = true};
}

}  // namespace taliro::microphone
