#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace taliro {

// Reads the whole file as bytes.
tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Opens the file and reads its first byte, to learn before a long operation that streams it
// whether it can be read at all (a missing file, a directory, no permission).
tl::expected<void, std::error_code> check_readable(const std::filesystem::path& path);

// Reads the whole file and checks that it is UTF-8 text (error: invalid_utf8_error()).
tl::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

enum class Durability { Buffered, Synced };

// Who may read a file that write_file writes.
enum class FileAccess {
    OwnerOnly,  // mode 0600, also for a file that was already there: the application's own files
    Shared,     // mode 0644 when created: documents the user exports
};

// Creates or truncates the file and writes all of `data`; Synced flushes it to the disk before
// returning, for files that are about to be renamed into place.
tl::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                               std::string_view data,
                                               Durability durability = Durability::Buffered,
                                               FileAccess access = FileAccess::OwnerOnly);

// Replaces the file's content as one step: writes "<path>.tmp" beside it, flushes that to the
// disk and renames it over `path`, so that a reader or a crash finds the old content or the new,
// never a part. On failure the temporary file is removed and `path` is untouched.
tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view data);

// Saves over a file the user chose: the new content goes to a fresh file beside it, is flushed
// to the disk and renamed over it, so that a failure (a full disk included) leaves the old file
// whole and nothing else behind. A symbolic link is followed and the file it points to is
// replaced, so that the link stays. An existing file keeps its permission bits (and, where
// allowed, its owner); a new one gets the usual 0666 less the umask.
tl::expected<void, std::error_code> save_user_file(const std::filesystem::path& path,
                                                   std::string_view data);

// Saves a copy of the file at `source` over the file the user chose at `path`, in the same way.
tl::expected<void, std::error_code> save_user_file_copy(const std::filesystem::path& path,
                                                        const std::filesystem::path& source);

// Whether anything is at the path, following symbolic links; a path whose metadata cannot be
// read counts as absent.
bool exists_following_links(const std::filesystem::path& path);

// What tells one version of a file's content from another without reading it: its size, when it
// was last written and when its inode last changed (nanoseconds), the last moved also by a write
// whose modification time is set back afterwards.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file at `path`, symbolic links followed; nullopt for anything else,
// and when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Removes a file or symbolic link. A directory is refused (EISDIR), never removed, even when empty.
tl::expected<void, std::error_code> remove_file(const std::filesystem::path& path);

// Creates an empty file that only the user can read, failing with file_exists when the name is
// already taken. Two callers racing for one name can never both succeed, so the winner owns the
// file.
tl::expected<void, std::error_code> create_new_file(const std::filesystem::path& path);

}  // namespace taliro
