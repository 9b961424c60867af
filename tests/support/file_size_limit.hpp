#pragma once

#include <sys/resource.h>

namespace taliro::testing {

// While it lives, no file of this process may grow beyond `bytes`, as on a disk that is full: a
// write past the limit fails with EFBIG ("File too large") instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

  private:
    rlimit m_saved{};
    void (*m_saved_handler)(int);
};

}  // namespace taliro::testing
