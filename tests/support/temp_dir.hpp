#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace taliro::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// The application's private temporary directory inside `system_temp_dir`, made as the application
// makes it; test set-up only.
std::filesystem::path private_temp_dir(const std::filesystem::path& system_temp_dir);

// Writes bytes to a file, creating parent directories; test set-up only.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);
// The names of the entries of a directory, sorted.
std::vector<std::string> file_names_in(const std::filesystem::path& dir);

}  // namespace taliro::testing
