/*
 * Gives tests a scratch directory that lives as long as its TempDir object, and helpers that read,
 * write and list files as plain bytes and names. The helpers and the constructor throw on failure,
 * so a broken set-up ends the test early. The destructor instead collects errors in an error code
 * and ignores them.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/app_paths.hpp"

namespace taliro::testing {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place with a unique ending, so it needs a writable string,
    // which then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "taliro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may have taken permissions away; give them back so that removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // Tried even when the walk above stopped on an error. The error-code overload matters because
    // an exception leaving a destructor would end the program.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path private_temp_dir(const std::filesystem::path& system_temp_dir) {
    std::filesystem::create_directories(system_temp_dir);
    auto dir = AppPaths({}, system_temp_dir).temp_dir();
    if (!dir) throw std::runtime_error(dir.error());
    return *dir;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    // Inserting an empty file sets the failbit of `text`, but str() still answers an empty string.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> file_names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    // directory_iterator promises no order, so sorting is what makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace taliro::testing
