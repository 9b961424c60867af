#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

// An advisory lock on a lock file, held from acquire() until destruction, that every process of the
// application takes around the same work: the in-process mutexes keep one process's calls apart,
// this keeps two processes (a window and an `invoke`) apart. The kernel drops it when its process
// ends, so a crash never leaves a stale lock.
class FileLock {
  public:
    // Opens the lock file, creating it (mode 0600) but not its directory, and waits until no other
    // holder is left. The error says which file could not be locked and why.
    static tl::expected<FileLock, std::string> acquire(const std::filesystem::path& file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace taliro
