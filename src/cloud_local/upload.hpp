#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taliro::cloud_local {

// A file in the service's scratch directory that is removed when this goes away, whatever
// happened to the request that made it.
class ScratchFile {
  public:
    explicit ScratchFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ScratchFile(ScratchFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    ScratchFile& operator=(ScratchFile&&) = delete;
    ScratchFile(const ScratchFile&) = delete;
    ~ScratchFile();

    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

struct UploadedFile {
    std::string file_name;
    std::string content_type;
    ScratchFile stored;
};

// A multipart form as received: its text fields in order, and its "file" part on disk.
struct UploadedForm {
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<UploadedFile> file;

    // The first field of that name.
    std::optional<std::string> field(std::string_view name) const;
};

}  // namespace taliro::cloud_local
