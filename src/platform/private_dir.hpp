#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

// A directory that only the running user can enter, for files other users must neither read nor
// plant. Creates it (mode 0700) when nothing is there; otherwise accepts it only when it is a real
// directory, not a symbolic link, owned by the user, with no permission for group or others.
// Answers the directory, or a sentence saying why it cannot be used.
tl::expected<std::filesystem::path, std::string> ensure_private_dir(
    const std::filesystem::path& dir);

}  // namespace taliro
