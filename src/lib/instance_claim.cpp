/*
 * Turns the results of trying the instance lock into one InstanceClaim, with a reason whenever the
 * lock was not gained, and words the line that reports a skipped sweep.
 */
#include "lib/instance_claim.hpp"

namespace taliro {

InstanceClaim claim_instance(const AppPaths& paths) {
    // The outer result tells whether the attempt worked, the inner optional whether the lock was
    // free.
    auto lock = InstanceLock::try_acquire(paths);
    if (!lock)
        return {.reason = "cannot tell whether another instance is running (" + lock.error() + ")"};
    if (!*lock)
        return {.held_by_another = true,
                .reason = "another instance of Taliro Companion is running"};
    return {.lock = std::move(*lock)};
}

std::string sweep_skipped_line(const InstanceClaim& claim) {
    return "[taliro-companion] startup sweep skipped: " + claim.reason +
           "; its temporary files are left alone";
}

}  // namespace taliro
