/*
 * Takes paths apart as raw bytes and renders them for messages. last_component() reduces a path to
 * one name, split_name() cuts that name in two, and file_stem() and file_extension() return their
 * half only when that half is valid UTF-8. quoted_path() escapes what cannot be shown as it is,
 * and non_utf8_path_message() calls it for paths that fail the UTF-8 check.
 */
#include "platform/file_names.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace taliro {
namespace {

// Both views point into the name given to split_name(), so that string must outlive them.
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

// Splits at the last dot, except that a leading dot belongs to the stem (".profile").
NameParts split_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    // "a.tar.gz" gives "a.tar" and "gz"; "a." gives an empty extension, which file_extension()
    // treats as none.
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> last_component(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // The loop above leaves at least one character, so "/" yields an empty name here, while
    // "/a/b//" yields "b".
    const auto slash = text.rfind('/');
    const std::string_view name = slash == text.npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
    const auto name = last_component(path);
    if (!name) return std::nullopt;
    const auto stem = split_name(*name).stem;
    if (!is_valid_utf8(stem)) return std::nullopt;
    return std::string(stem);
}

std::optional<std::string> file_extension(const std::filesystem::path& path) {
    const auto name = last_component(path);
    if (!name) return std::nullopt;
    const auto extension = split_name(*name).extension;
    if (!extension || extension->empty() || !is_valid_utf8(*extension)) return std::nullopt;
    return std::string(*extension);
}

std::filesystem::path working_dir_of(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string quoted = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            quoted += fmt::format("\\u{{{:x}}}", c);
        } else if (c < 0x80) {
            quoted += static_cast<char>(c);
        } else {
            // Copy a whole well-formed sequence; escape a byte that does not start one.
            std::size_t length = 2;
            // Tries 2, 3 and 4 bytes without running past the end. The bytes C3 A9 pass at length
            // 2 and are copied; a lone FF passes at none and becomes \xff, after which the scan
            // moves on by one byte.
            while (length <= 4 && i + length <= bytes.size() &&
                   !is_valid_utf8(std::string_view(bytes).substr(i, length)))
                ++length;
            if (length <= 4 && i + length <= bytes.size()) {
                quoted.append(bytes, i, length);
                i += length;
                continue;
            }
            quoted += fmt::format("\\x{:02x}", c);
        }
        ++i;
    }
    return quoted + "\"";
}

std::optional<std::string> non_utf8_path_message(std::string_view prefix,
                                                 const std::filesystem::path& path) {
    if (is_valid_utf8(path.native())) return std::nullopt;
    return fmt::format("{}{}", prefix, quoted_path(path));
}

}  // namespace taliro
