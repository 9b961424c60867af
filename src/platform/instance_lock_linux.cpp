/*
 * Takes the instance lock with a non-blocking flock() on a file in the runtime directory. The
 * returned object owns the open descriptor and closing it gives up the lock, so the caller must
 * keep the object for as long as it counts as the running instance.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/try.hpp"
#include "platform/instance_lock.hpp"
#include "platform/runtime_dir.hpp"

namespace taliro {

tl::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_acquire(
    const AppPaths& paths) {
    TALIRO_TRY(const auto dir, runtime_dir(paths));
    const auto file = dir / (std::string(kBundleIdentifier) + ".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
    InstanceLock lock(fd);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return std::optional<InstanceLock>(std::move(lock));
    // Another holder is an expected outcome, told apart from an error by an empty optional.
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return tl::unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far before taking over the other one.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace taliro
