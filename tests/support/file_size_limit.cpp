/*
 * Lowers the process's file size limit and ignores its signal for the lifetime of one object.
 */
#include "support/file_size_limit.hpp"

#include <csignal>
#include <stdexcept>

namespace taliro::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
        throw std::runtime_error("cannot read the file size limit");
    m_saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; keeping the hard one lets the destructor raise it again without
    // privileges.
    const rlimit limit{bytes, m_saved.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, m_saved_handler);
        throw std::runtime_error("cannot set the file size limit");
    }
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_saved_handler);
}

}  // namespace taliro::testing
