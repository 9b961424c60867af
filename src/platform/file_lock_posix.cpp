/*
 * Implements the lock with flock() on a descriptor the object owns: acquire() blocks until it has
 * the lock, and closing the descriptor in the destructor lets the next holder in.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_lock.hpp"

namespace taliro {

tl::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
    // Owning the descriptor before locking means the error return below closes it too.
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return tl::unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock::~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace taliro
