/*
 * Publishes a URL in a file and takes the file away when the owning object ends. publish writes a
 * sibling file and renames it over the target, and only then creates the object whose destructor
 * does the removal, so a failed publish leaves nothing to clean up at the target.
 */
#include "cloud_local/address_file.hpp"

#include <fstream>
#include <sstream>
#include <utility>

namespace taliro::cloud_local {
namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

tl::expected<AddressFile, std::string> AddressFile::publish(std::filesystem::path file,
                                                            std::string base_url) {
    // A reader never sees half an address.
    auto partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << base_url << "\n";
        // Closing flushes the buffer, so a write that fails only then is still caught by the check
        // below.
        out.close();
        if (!out) return tl::unexpected("cannot write " + partial.string());
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) return tl::unexpected("cannot write " + file.string() + ": " + error.message());
    return AddressFile(std::move(file), std::move(base_url));
}

// Emptying the source's path keeps its destructor from deleting the file the new object now owns.
AddressFile::AddressFile(AddressFile&& other) noexcept
    : m_file(std::exchange(other.m_file, {})), m_base_url(std::move(other.m_base_url)) {}

AddressFile::~AddressFile() {
    if (m_file.empty() || read_text(m_file) != m_base_url + "\n") return;
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
}

}  // namespace taliro::cloud_local
