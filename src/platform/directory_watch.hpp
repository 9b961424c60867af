#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

// Learns which names in one directory changed from the operating system's change notices, so
// that a reader need not look at every file to find the few that changed.
class DirectoryWatch {
  public:
    // What changed since the last look.
    struct Changes {
        // Names created, written, renamed, removed or whose attributes changed (each at most
        // once, in no particular order).
        std::vector<std::string> names;
        // Notices were lost, or the directory itself was moved, removed or replaced: the watch
        // no longer tells, and the whole directory must be looked at again.
        bool lost = false;
    };

    // Starts watching `dir`, which must exist.
    static tl::expected<DirectoryWatch, std::string> start(const std::filesystem::path& dir);

    DirectoryWatch(DirectoryWatch&& other) noexcept;
    DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;
    ~DirectoryWatch();

    // The changes whose notices have arrived; never waits. Once `lost` has been answered, every
    // later call answers it too.
    Changes take_changes();

  private:
    DirectoryWatch(int fd, std::filesystem::path dir, dev_t device, ino_t inode)
        : m_fd(fd), m_dir(std::move(dir)), m_device(device), m_inode(inode) {}

    int m_fd;
    std::filesystem::path m_dir;
    // Which directory was watched: the path may come to name another one.
    dev_t m_device;
    ino_t m_inode;
    bool m_lost = false;
};

}  // namespace taliro
