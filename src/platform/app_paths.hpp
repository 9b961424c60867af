#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

inline constexpr const char* kBundleIdentifier = "com.mervantis.taliro-companion";

// Where the application keeps its files: the per-user application-data directory (configuration
// and history) and the temporary directory (recordings and working files).
class AppPaths {
  public:
    // The directories of the running user: $XDG_DATA_HOME (or ~/.local/share) plus the bundle
    // identifier, and $TMPDIR (or /tmp).
    static AppPaths from_environment();
    // Fixed directories, for tests and tools.
    AppPaths(std::filesystem::path app_data_dir, std::filesystem::path temp_dir);

    // The application-data directory, or the reason it cannot be determined.
    tl::expected<std::filesystem::path, std::string> app_data_dir() const;
    const std::filesystem::path& temp_dir() const { return m_temp_dir; }

  private:
    AppPaths() = default;

    std::filesystem::path m_app_data_dir;
    std::string m_app_data_error;
    std::filesystem::path m_temp_dir;
};

}  // namespace taliro
