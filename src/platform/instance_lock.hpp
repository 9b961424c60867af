#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/app_paths.hpp"

namespace taliro {

// The mark of the one running instance of the application for this user. Whoever holds it may
// sweep the temporary directory at start; a second instance must leave the files there alone,
// since they may be the first one's live recordings. The kernel drops the lock when its process
// ends, so a crash never leaves a stale one behind.
class InstanceLock {
  public:
    // Takes the lock without waiting. Empty when another process holds it; an error when the
    // lock file cannot be opened. The lock file lives in $XDG_RUNTIME_DIR, or else in the
    // application-data directory.
    static tl::expected<std::optional<InstanceLock>, std::string> try_acquire(
        const AppPaths& paths);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace taliro
