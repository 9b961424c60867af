#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/private_dir.hpp"

namespace taliro {
namespace {

// Why a directory found at the name cannot be used, or nothing when it can.
std::optional<std::string> unsafe_because(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return "it is not a directory";
    if (info.st_uid != ::geteuid()) return "it belongs to another user";
    if ((info.st_mode & 077) != 0)
        return fmt::format("others have access to it (mode {:04o})", info.st_mode & 07777);
    return std::nullopt;
}

}  // namespace

tl::expected<std::filesystem::path, std::string> ensure_private_dir(
    const std::filesystem::path& dir) {
    const auto refused = [&](std::string_view why) {
        return tl::unexpected(
            fmt::format("Refusing to keep recordings in {}: {}", dir.string(), why));
    };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refused(fmt::format("it cannot be created ({})", std::strerror(errno)));
    // lstat, so that a link planted under the name is seen as a link, never followed.
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return refused(fmt::format("it cannot be examined ({})", std::strerror(errno)));
    if (auto why = unsafe_because(info)) return refused(*why);
    return dir;
}

}  // namespace taliro
