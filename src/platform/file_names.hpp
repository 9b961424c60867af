#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace taliro {

// The last component of a path, trailing separators ignored; nothing for a path that ends in
// "." or ".." or has no component at all.
std::optional<std::string> last_component(const std::filesystem::path& path);
// The file name without its extension, when there is a name and it is valid UTF-8.
std::optional<std::string> file_stem(const std::filesystem::path& path);
// The extension as written, without its dot, when there is one and it is valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);
// Where working files made from `path` go: its directory, "." when the path has none.
std::filesystem::path working_dir_of(const std::filesystem::path& path);

// A path in the same quoted, escaped form for any bytes, for messages about paths that are not
// valid UTF-8: "\"/tmp/a\\xff.wav\"".
std::string quoted_path(const std::filesystem::path& path);

// `prefix` followed by the quoted path when the path is not valid UTF-8; nothing when it is.
std::optional<std::string> non_utf8_path_message(std::string_view prefix,
                                                 const std::filesystem::path& path);

}  // namespace taliro
