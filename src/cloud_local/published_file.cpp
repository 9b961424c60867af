/*
 * Publishes one line by writing it to a neighbouring file and renaming that over the target. The
 * object then owns the published file, and its destructor removes it if the content is still its
 * own line.
 */
#include "cloud_local/published_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace taliro::cloud_local {
namespace {

// A file that cannot be opened reads as empty, which never equals a published line.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

tl::expected<PublishedFile, std::string> PublishedFile::publish(std::filesystem::path file,
                                                                std::string line) {
    // A reader never sees half an address.
    auto partial = file;
    partial += ".partial";
    {
        // Made owner-only before the line is in it: the control token is a secret.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The mode passed to open applies just to a newly created file; fchmod also narrows a
        // leftover partial one.
        if (fd < 0 || ::fchmod(fd, 0600) != 0) {
            if (fd >= 0) ::close(fd);
            return tl::unexpected("cannot write " + partial.string());
        }
        ::close(fd);
        std::ofstream out(partial, std::ios::trunc);
        out << line << "\n";
        // Closing flushes, so a failed write shows in the stream state before the rename.
        out.close();
        if (!out) return tl::unexpected("cannot write " + partial.string());
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) return tl::unexpected("cannot write " + file.string() + ": " + error.message());
    return PublishedFile(std::move(file), std::move(line));
}

// The path is emptied explicitly, or destroying the moved-from object would delete the file just
// published.
PublishedFile::PublishedFile(PublishedFile&& other) noexcept
    : m_file(std::exchange(other.m_file, {})), m_line(std::move(other.m_line)) {}

PublishedFile::~PublishedFile() {
    if (m_file.empty() || read_text(m_file) != m_line + "\n") return;
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
}

}  // namespace taliro::cloud_local
