/*
 * Decides from one environment variable whether the core may record the microphone, and words the
 * reason when it may not. Only the exact text "off" counts; "OFF" or an empty value leaves
 * recording on.
 */
#include "modules/microphone/core_switch.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace taliro::microphone {

std::optional<std::string> core_microphone_turned_off(const char* value) {
    if (value == nullptr || std::string_view(value) != "off") return std::nullopt;
    return fmt::format(
        "The core's microphone recording is turned off ({}=off); the window "
        "records the microphone.",
        kCoreMicrophoneVariable);
}

std::optional<std::string> core_microphone_turned_off_here() {
    return core_microphone_turned_off(std::getenv(std::string(kCoreMicrophoneVariable).c_str()));
}

}  // namespace taliro::microphone
