#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro {

// Every file the application makes in the temporary directory begins with this.
inline constexpr std::string_view kRecordingPrefix = "taliro_companion_";

// Parts of a name that mark a file derived from a recording (a working file or a capture track).
inline constexpr std::array<std::string_view, 7> kDerivedFileMarkers = {
    "_chunk_", "_fixed.", "_norm.", "_system.", "_meeting.", "_micsplit.", "_syssplit.",
};

// Valid UTF-8, at least as long as the prefix, and beginning with it.
bool is_recording_file_name(std::string_view name);
// A recording file name with a derived-file marker anywhere in it.
bool is_derived_file_name(std::string_view name);

// "taliro_companion_{uuid}.{extension}", a recording the page hands over.
std::string temp_recording_name(std::string_view extension);
// "taliro_companion_{uuid}_meeting.m4a", a mixed meeting.
std::string meeting_mix_name();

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

// Claims a working file "<stem><suffix>" in `dir` (suffix such as "_norm.wav" or "_chunk_2.wav"),
// or, when that name is already taken (a user's own file, or a concurrent run's), the first free
// one of "<stem>-2<suffix>", "<stem>-3<suffix>", …. The name is claimed by creating an empty
// file; from then on the caller owns that file and deletes it when done. The claimed names keep
// their marker, so leftovers in the temporary directory are still swept.
tl::expected<std::filesystem::path, std::string> claim_working_file(
    const std::filesystem::path& dir, std::string_view stem, std::string_view suffix);

}  // namespace taliro
