#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace taliro {

// Reads the whole file as bytes.
tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Reads the whole file and checks that it is UTF-8 text (error: invalid_utf8_error()).
tl::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

enum class Durability { Buffered, Synced };

// Creates or truncates the file and writes all of `data`; Synced flushes it to the disk before
// returning, for files that are about to be renamed into place.
tl::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                               std::string_view data,
                                               Durability durability = Durability::Buffered);

}  // namespace taliro
