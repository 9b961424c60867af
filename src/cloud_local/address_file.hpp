#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro::cloud_local {

// The file through which other processes of the user find this running service: its base URL
// on one line, written whole (through a rename) once the service serves, and removed when the
// service ends unless another service has written its own address there since.
class AddressFile {
  public:
    static tl::expected<AddressFile, std::string> publish(std::filesystem::path file,
                                                          std::string base_url);

    AddressFile(AddressFile&& other) noexcept;
    AddressFile& operator=(AddressFile&&) = delete;
    AddressFile(const AddressFile&) = delete;
    AddressFile& operator=(const AddressFile&) = delete;
    ~AddressFile();

  private:
    AddressFile(std::filesystem::path file, std::string base_url)
        : m_file(std::move(file)), m_base_url(std::move(base_url)) {}

    std::filesystem::path m_file;  // empty once moved from
    std::string m_base_url;
};

}  // namespace taliro::cloud_local
