/*
 * Implements file reading, writing and replacing on plain POSIX calls, with errno handed back as
 * an error_code. FileDescriptor closes on each way out, while write_all and the read loops retry
 * interrupted calls and carry on after partial ones. There are two ways to replace a file:
 * replace_file goes through a fixed ".tmp" name and write_file, while both save_user_file
 * functions share save_beside, which follows links and keeps the mode. Both flush the temporary
 * file before renaming it, and remove it when a later step fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/uuid.hpp"

namespace taliro {
namespace {

// Must be called right after the failing call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports the error close() gives, which for writes can be the real one.
    std::error_code close() {
        // The member is cleared first, so the destructor does not close the same number again,
        // which might by then belong to another open file.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? std::error_code{} : last_error();
    }

  private:
    int m_fd;
};

// write may take only part of the data: if it accepts 4 of 10 bytes, the next round sends the
// other 6. Empty data succeeds without a write.
tl::expected<void, std::error_code> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(last_error());
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The file a save at `path` writes: a symbolic link is followed to where it points, also when
// nothing is there yet, as opening it for writing would.
tl::expected<std::filesystem::path, std::error_code> link_target(std::filesystem::path path) {
    constexpr int kMostLinks = 40;  // the kernel's own limit before ELOOP
    // Runs up to 41 times: 40 links may be followed and the last round looks at what the fortieth
    // points to. A forty-first link ends in ELOOP, as does a cycle.
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? tl::expected<std::filesystem::path, std::error_code>(path)
                                   : tl::unexpected(last_error());
        if (!S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(path, error);
        if (error) return tl::unexpected(error);
        // A relative target counts from the link's own directory: /a/link pointing to "b.txt"
        // gives /a/b.txt.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return tl::unexpected(std::error_code(ELOOP, std::generic_category()));
}

// Writes through `fill` into a fresh file beside the target and renames it over the target.
template <typename Fill>
tl::expected<void, std::error_code> save_beside(const std::filesystem::path& path, Fill fill) {
    // rename would replace the link itself, so it is resolved first. The temporary file goes
    // beside the resolved target because rename cannot cross file systems.
    TALIRO_TRY(const auto target, link_target(path));
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return tl::unexpected(std::error_code(EISDIR, std::generic_category()));

    // For "notes.txt" the name is ".notes.txt.", a fresh UUID and ".tmp". O_EXCL makes the open
    // fail rather than reuse a file of that name.
    const auto temp =
        target.parent_path() / ("." + target.filename().string() + "." + new_uuid_v4() + ".tmp");
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return tl::unexpected(last_error());
    // The steps run in a lambda so that each failure reaches the single unlink below. A failed
    // open returns earlier, since there is no file to remove then.
    auto saved = [&]() -> tl::expected<void, std::error_code> {
        if (exists) {
            // The owner can only be kept by a privileged process; elsewhere the saver owns it.
            (void)!::fchown(fd.get(), existing.st_uid, existing.st_gid);
            // Comes after fchown, which can clear the set-user-ID and set-group-ID bits. The mask
            // drops the file type and keeps the permission bits; unlike the mode given to open,
            // these are not reduced by the umask.
            if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
                return tl::unexpected(last_error());
        }
        if (auto filled = fill(fd.get()); !filled) return filled;
        // Flushed before the rename, or a crash could leave the target's name on a file whose
        // content never reached the disk.
        if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
        if (const auto error = fd.close()) return tl::unexpected(error);
        if (::rename(temp.c_str(), target.c_str()) != 0) return tl::unexpected(last_error());
        return {};
    }();
    if (!saved) ::unlink(temp.c_str());
    return saved;
}

}  // namespace

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return tl::unexpected(last_error());
    std::string data;
    struct stat info {};
    // The size only saves reallocations. The loop reads to end of file, so a file that grows, or
    // one under /proc that reports size 0, is still read whole.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(last_error());
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

tl::expected<void, std::error_code> check_readable(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return tl::unexpected(last_error());
    char first = 0;
    // Opening a directory for reading succeeds, and only the read fails, with EISDIR. An empty
    // file returns 0 bytes and counts as readable.
    while (::read(fd.get(), &first, 1) < 0)
        if (errno != EINTR) return tl::unexpected(last_error());
    return {};
}

tl::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
    auto data = read_file(path);
    // A read error skips the check and is returned unchanged.
    if (data && !is_valid_utf8(*data)) return tl::unexpected(invalid_utf8_error());
    return data;
}

tl::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                               std::string_view data, Durability durability,
                                               FileAccess access) {
    const bool owner_only = access == FileAccess::OwnerOnly;
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644));
    if (fd.get() < 0) return tl::unexpected(last_error());
    // A file left by an older version may still be readable by others.
    if (owner_only && ::fchmod(fd.get(), 0600) != 0) return tl::unexpected(last_error());
    // A failure from here on leaves the file truncated or partly written, as the old content went
    // at open. Callers that need the old content kept use replace_file.
    if (auto written = write_all(fd.get(), data); !written) return written;
    if (durability == Durability::Synced && ::fsync(fd.get()) != 0)
        return tl::unexpected(last_error());
    if (const auto error = fd.close()) return tl::unexpected(error);
    return {};
}

tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view data) {
    std::filesystem::path temp = path;
    // Appends to the whole name: "a.json" becomes "a.json.tmp". write_file's default access
    // applies, so the replaced file ends up with mode 0600 whatever it had before.
    temp += ".tmp";
    auto written = write_file(temp, data, Durability::Synced);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0)
        written = tl::unexpected(last_error());
    if (!written) ::unlink(temp.c_str());
    return written;
}

tl::expected<void, std::error_code> save_user_file(const std::filesystem::path& path,
                                                   std::string_view data) {
    return save_beside(path, [&](int fd) { return write_all(fd, data); });
}

tl::expected<void, std::error_code> save_user_file_copy(const std::filesystem::path& path,
                                                        const std::filesystem::path& source) {
    // The source is opened first, so a missing one fails before a temporary file exists. Copying a
    // file onto itself works too: this descriptor keeps reading the old file until the rename.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return tl::unexpected(last_error());
    return save_beside(path, [&](int out) -> tl::expected<void, std::error_code> {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n == 0) return {};
            if (n < 0) {
                if (errno == EINTR) continue;
                return tl::unexpected(last_error());
            }
            if (auto written = write_all(out, {buffer, static_cast<std::size_t>(n)}); !written)
                return written;
        }
    });
}

tl::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return tl::unexpected(last_error());
    return {};
}

tl::expected<void, std::error_code> create_new_file(const std::filesystem::path& path) {
    // O_EXCL makes the existence check and the creation one step in the kernel. It also refuses a
    // symbolic link, even one that points to nothing.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return tl::unexpected(last_error());
    if (const auto error = fd.close()) return tl::unexpected(error);
    return {};
}

bool exists_following_links(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2'000'000'005.
    const auto nanoseconds = [](const timespec& at) {
        return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
    };
    return FileStamp{.size = static_cast<std::int64_t>(info.st_size),
                     .modified_ns = nanoseconds(info.st_mtim),
                     .changed_ns = nanoseconds(info.st_ctim)};
}

}  // namespace taliro
