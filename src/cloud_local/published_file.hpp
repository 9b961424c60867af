#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro::cloud_local {

// A file through which other processes of the user find this running service (its address, its
// control token): one line, readable by its owner alone, written whole (through a rename) once the
// service serves, and removed when the service ends unless another service has written its own
// line there since.
class PublishedFile {
  public:
    static tl::expected<PublishedFile, std::string> publish(std::filesystem::path file,
                                                            std::string line);

    PublishedFile(PublishedFile&& other) noexcept;
    PublishedFile& operator=(PublishedFile&&) = delete;
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;
    ~PublishedFile();

  private:
    PublishedFile(std::filesystem::path file, std::string line)
        : m_file(std::move(file)), m_line(std::move(line)) {}

    std::filesystem::path m_file;  // empty once moved from
    std::string m_line;
};

}  // namespace taliro::cloud_local
