#pragma once

#include <optional>
#include <string>

#include "base/wire.hpp"

namespace taliro::capture {

// Whether one kind of capture (the microphone, or what this computer plays) can run here, and if
// not, why.
struct CaptureSupport {
    bool supported = false;
    std::optional<std::string> reason;  // set exactly when not supported

    static constexpr auto kWire =
        wire_record("CaptureSupport", field("supported", &CaptureSupport::supported),
                    field("reason", &CaptureSupport::reason));
};

}  // namespace taliro::capture
