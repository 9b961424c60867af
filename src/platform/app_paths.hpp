#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

inline constexpr const char* kBundleIdentifier = "com.mervantis.taliro-companion";

// The application's temporary directory, or why it cannot be used.
using TempDirLookup = tl::expected<std::filesystem::path, std::string>;

// Where the application keeps its files: the per-user application-data directory (configuration
// and history) and the temporary directory (recordings and working files).
class AppPaths {
  public:
    // The directories of the running user: $XDG_DATA_HOME (or ~/.local/share) plus the bundle
    // identifier, and $TMPDIR (or /tmp) as the system's temporary directory.
    static AppPaths from_environment();
    // Fixed directories, for tests and tools. Without a cache directory, caches live in memory.
    AppPaths(std::filesystem::path app_data_dir, std::filesystem::path system_temp_dir,
             std::filesystem::path cache_dir = {});

    // The application-data directory, or the reason it cannot be determined.
    tl::expected<std::filesystem::path, std::string> app_data_dir() const;
    // The temporary directory of recordings and working files: "taliro-companion-<uid>" in the
    // system's temporary directory, which other users share. Made on first use and checked at
    // every use to be the user's alone (see ensure_private_dir), so that no one else can read the
    // recordings or plant files for the sweep to find.
    TempDirLookup temp_dir() const;
    // The per-user cache directory ($XDG_CACHE_HOME, or ~/.cache, plus the bundle identifier):
    // files that can be made again from the application data, or why there is none.
    tl::expected<std::filesystem::path, std::string> cache_dir() const;
    // Where temp_dir() lies for a given system temporary directory.
    static std::filesystem::path private_temp_dir_in(const std::filesystem::path& system_temp_dir);

  private:
    AppPaths() = default;

    std::filesystem::path m_app_data_dir;
    std::string m_app_data_error;
    std::filesystem::path m_temp_dir;  // the system's, shared with other users
    std::filesystem::path m_cache_dir;
};

}  // namespace taliro
