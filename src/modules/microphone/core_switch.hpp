#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taliro::microphone {

// The environment variable that, set to "off", keeps the core from recording the microphone, so
// that the window records it instead, as on a machine without a sound server.
inline constexpr std::string_view kCoreMicrophoneVariable = "TALIRO_CORE_MICROPHONE";

// Why the core may not record the microphone for that value of the variable (null when it is
// not set), or nullopt when it may.
std::optional<std::string> core_microphone_turned_off(const char* value);

// The same for this process's environment.
std::optional<std::string> core_microphone_turned_off_here();

}  // namespace taliro::microphone
