/*
 * Turns inotify events for one directory into a list of distinct changed names. start opens a
 * non-blocking descriptor, adds the watch and records the directory's device and inode.
 * take_changes empties the event queue, then compares that identity with what the path names now.
 * m_lost is shared between calls and is never reset by them, so a caller has to start a new watch
 * after a loss.
 */
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "platform/directory_watch.hpp"

namespace taliro {
namespace {

// IN_ONLYDIR is no event but a condition: adding the watch fails when the path is not a directory.
constexpr std::uint32_t kNoticed = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;
// Notices that say the watch itself no longer holds.
constexpr std::uint32_t kWatchGone =
    IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

tl::expected<DirectoryWatch, std::string> DirectoryWatch::start(const std::filesystem::path& dir) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return tl::unexpected(std::string("cannot watch files: ") + std::strerror(errno));
    // Owning the descriptor from here on lets the destructor close it on each error return below.
    // The zero identity is replaced before the watch is handed out.
    DirectoryWatch watch(fd, dir, 0, 0);
    // The directory is looked at after the watch starts, so that no change falls between.
    if (::inotify_add_watch(fd, dir.c_str(), kNoticed) < 0)
        return tl::unexpected("cannot watch " + dir.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return tl::unexpected("cannot watch " + dir.string() + ": " + std::strerror(errno));
    watch.m_device = info.st_dev;
    watch.m_inode = info.st_ino;
    return watch;
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_dir(std::move(other.m_dir)),
      m_device(other.m_device),
      m_inode(other.m_inode),
      m_lost(other.m_lost) {}

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it goes on
    // using.
    if (this == &other) return *this;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_dir = std::move(other.m_dir);
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_lost = other.m_lost;
    return *this;
}

DirectoryWatch::~DirectoryWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

DirectoryWatch::Changes DirectoryWatch::take_changes() {
    Changes changes;
    std::unordered_set<std::string> seen;
    // Events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    while (!m_lost) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means that the queue is empty, which is the normal way out of the loop.
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            m_lost = true;
            break;
        }
        // Events vary in length: a 16-byte header with len 16 moves `at` on by 32. A loss noticed
        // midway does not stop this loop, so the names in the rest of the batch are still
        // reported.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & kWatchGone) != 0) m_lost = true;
            // Events about the directory itself carry no name.
            if (event->len == 0) continue;
            std::string name(event->name);  // padded with NUL bytes
            if (seen.insert(name).second) changes.names.push_back(std::move(name));
        }
    }
    // A directory renamed into the watched one's place sends the watch no notice.
    struct stat info {};
    if (!m_lost &&
        (::stat(m_dir.c_str(), &info) != 0 || info.st_dev != m_device || info.st_ino != m_inode))
        m_lost = true;
    changes.lost = m_lost;
    return changes;
}

}  // namespace taliro
