#include "support/held_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

namespace taliro::testing {

HeldFileLock::HeldFileLock(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    // A descriptor of its own: flock locks of two descriptors conflict even within one process.
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + file.string());
}

HeldFileLock::~HeldFileLock() {
    release();
}

void HeldFileLock::release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace taliro::testing
