#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "modules/system_audio/capture.hpp"
#include "platform/audio_capture.hpp"

namespace taliro {

// The one capture a process may run, shared by the system-audio commands. The lock is held
// only to look at, store or take the capture, never while a capture starts or stops.
struct SystemAudioState {
    std::mutex mutex;
    std::optional<system_audio::ActiveCapture> capture;

    // Where captures record from and how long they may take to start and stop. Set before the
    // first command and never changed afterwards, so they are read without the lock; tests put
    // a fake audio service here.
    std::shared_ptr<AudioHost> host = make_audio_host();
    system_audio::CaptureTimeouts timeouts;
};

}  // namespace taliro
