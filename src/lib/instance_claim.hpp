#pragma once

#include <optional>
#include <string>

#include "lib/core.hpp"
#include "platform/instance_lock.hpp"

namespace taliro {

// Whether this start of the window or --headless is the user's one running instance.
struct InstanceClaim {
    // Held for the life of the process when this is the first instance.
    std::optional<InstanceLock> lock;
    // Another process holds the lock (as opposed to the lock being out of reach).
    bool held_by_another = false;
    // Without the lock: why this start must leave the temporary files alone.
    std::string reason;

    StartMode start_mode() const {
        return lock ? StartMode::Application : StartMode::SecondInstance;
    }
};

// Tries to take the instance lock; never fails, only reports why it got none.
InstanceClaim claim_instance(const AppPaths& paths);

// The line a start without the lock writes instead of sweeping.
std::string sweep_skipped_line(const InstanceClaim& claim);

}  // namespace taliro
