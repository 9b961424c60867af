#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "modules/capture/capture.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::capture {

// The one capture of a kind that a process may run, shared by that kind's commands. The lock is
// held only to look at, store or take the capture, never while a capture starts or stops.
struct CaptureState {
    std::mutex mutex;
    std::optional<ActiveCapture> capture;

    // Where captures record from, how long they may take to start and stop and how much a file
    // may hold. Set before the first command and never changed afterwards, so they are read
    // without the lock; tests put a fake audio service and small limits here.
    std::shared_ptr<AudioHost> host = make_audio_host();
    CaptureLimits limits;
};

}  // namespace taliro::capture
