#pragma once

#include <filesystem>

namespace taliro::testing {

// Holds the advisory lock on a file (creating it and its directory) as another process of the
// user would, until released or destroyed.
class HeldFileLock {
  public:
    explicit HeldFileLock(const std::filesystem::path& file);
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;
    ~HeldFileLock();

    void release();

  private:
    int m_fd = -1;
};

}  // namespace taliro::testing
