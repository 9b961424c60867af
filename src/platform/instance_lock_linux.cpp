#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/instance_lock.hpp"

namespace taliro {
namespace {

tl::expected<std::filesystem::path, std::string> lock_directory(const AppPaths& paths) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, ec))
        return std::filesystem::path(runtime);
    auto data = paths.app_data_dir();
    if (!data) return tl::unexpected(data.error());
    std::filesystem::create_directories(*data, ec);
    if (ec) return tl::unexpected("cannot create " + data->string() + ": " + ec.message());
    return *data;
}

}  // namespace

tl::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_acquire(
    const AppPaths& paths) {
    const auto dir = lock_directory(paths);
    if (!dir) return tl::unexpected(dir.error());
    const auto file = *dir / (std::string(kBundleIdentifier) + ".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
    InstanceLock lock(fd);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return std::optional<InstanceLock>(std::move(lock));
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return tl::unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace taliro
