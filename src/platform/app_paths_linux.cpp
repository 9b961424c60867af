/*
 * Works out the application's directories on Linux from environment variables. from_environment
 * reads the data, cache and temporary locations once and stores them; the accessors later answer
 * from the stored paths. An empty stored path means that none could be determined, which
 * app_data_dir and cache_dir turn into an error only when asked.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/app_paths.hpp"
#include "platform/private_dir.hpp"

namespace taliro {
namespace {

std::filesystem::path absolute_env_dir(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one count the same; callers see an empty path for both.
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path dir(value);
    // Relative values are invalid for XDG variables and are ignored, as the base-directory
    // convention asks.
    return dir.is_absolute() ? dir : std::filesystem::path{};
}

}  // namespace

AppPaths::AppPaths(std::filesystem::path app_data_dir, std::filesystem::path system_temp_dir,
                   std::filesystem::path cache_dir)
    : m_app_data_dir(std::move(app_data_dir)),
      m_temp_dir(std::move(system_temp_dir)),
      m_cache_dir(std::move(cache_dir)) {}

AppPaths AppPaths::from_environment() {
    AppPaths paths;
    auto data_home = absolute_env_dir("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset or relative and HOME set to /home/u, this gives
    // /home/u/.local/share, to which the bundle identifier is added below.
    if (data_home.empty()) {
        const auto home = absolute_env_dir("HOME");
        if (!home.empty()) data_home = home / ".local" / "share";
    }
    if (data_home.empty())
        paths.m_app_data_error = "neither XDG_DATA_HOME nor HOME names an absolute directory";
    else
        paths.m_app_data_dir = data_home / kBundleIdentifier;

    auto cache_home = absolute_env_dir("XDG_CACHE_HOME");
    if (cache_home.empty()) {
        const auto home = absolute_env_dir("HOME");
        if (!home.empty()) cache_home = home / ".cache";
    }
    // No error text is stored when this stays empty; cache_dir() supplies its own.
    if (!cache_home.empty()) paths.m_cache_dir = cache_home / kBundleIdentifier;

    const char* tmpdir = std::getenv("TMPDIR");
    paths.m_temp_dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    return paths;
}

tl::expected<std::filesystem::path, std::string> AppPaths::app_data_dir() const {
    if (m_app_data_dir.empty()) return tl::unexpected(m_app_data_error);
    return m_app_data_dir;
}

tl::expected<std::filesystem::path, std::string> AppPaths::cache_dir() const {
    if (m_cache_dir.empty())
        return tl::unexpected(
            std::string("neither XDG_CACHE_HOME nor HOME names an absolute directory"));
    return m_cache_dir;
}

TempDirLookup AppPaths::temp_dir() const {
    return ensure_private_dir(private_temp_dir_in(m_temp_dir));
}

std::filesystem::path AppPaths::private_temp_dir_in(const std::filesystem::path& system_temp_dir) {
    // The effective user id keeps users of a shared directory apart: id 1000 under /tmp gives
    // /tmp/taliro-companion-1000.
    return system_temp_dir / ("taliro-companion-" + std::to_string(::geteuid()));
}

}  // namespace taliro
