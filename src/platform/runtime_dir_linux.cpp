/*
 * Answers the session's runtime directory when that is usable, and otherwise the application-data
 * directory, created on demand.
 */
#include "base/try.hpp"
#include "platform/runtime_dir.hpp"

#include <cstdlib>

namespace taliro {

tl::expected<std::filesystem::path, std::string> runtime_dir(const AppPaths& paths) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, ec))
        return std::filesystem::path(runtime);
    TALIRO_TRY(auto data, paths.app_data_dir());
    // A directory already there is no error, and success clears whatever is_directory left in ec.
    std::filesystem::create_directories(data, ec);
    if (ec) return tl::unexpected("cannot create " + data.string() + ": " + ec.message());
    return data;
}

}  // namespace taliro
