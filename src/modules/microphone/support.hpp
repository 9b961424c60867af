#pragma once

#include <optional>
#include <string>

#include "platform/audio_capture.hpp"

namespace taliro::microphone {

// Whether a microphone can be recorded here, and if not, why.
struct MicrophoneSupport {
    bool supported = false;
    std::optional<std::string> reason;  // set exactly when not supported

    static constexpr auto kWire =
        wire_record("MicrophoneSupport", field("supported", &MicrophoneSupport::supported),
                    field("reason", &MicrophoneSupport::reason));
};

// Supported when the sound server answers and has at least one input device that is not the
// recording of an output.
MicrophoneSupport microphone_support(AudioHost& host);

}  // namespace taliro::microphone
