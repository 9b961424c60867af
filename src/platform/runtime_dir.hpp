#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "platform/app_paths.hpp"

namespace taliro {

// Where the application keeps the files that say what runs for this user now (locks, the local
// service's address): $XDG_RUNTIME_DIR, which the session removes at logout, or else the
// application-data directory.
tl::expected<std::filesystem::path, std::string> runtime_dir(const AppPaths& paths);

}  // namespace taliro
