/*
 * Turns the JSON arguments of the page's dialog calls into typed requests, or into an error text
 * that names the call. Each parser reads its fields in turn and stops at the first one that does
 * not fit, and in_context() then puts the service name in front of the error. Filters pass through
 * clean_extension(), which brings extensions to a bare form, and filter_patterns() relies on that
 * form when it builds globs for the file chooser.
 */
#include "app/window/dialogs.hpp"

#include <cctype>

#include <fmt/format.h>

namespace taliro::window {
namespace {

using Json = nlohmann::json;

// A missing key and an explicit null both give an empty string, so callers cannot tell them from
// text that was sent empty. Any other type is an error.
tl::expected<std::string, std::string> optional_text(const Json& args, const char* key) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::string();
    if (!found->is_string()) return tl::unexpected(fmt::format("{} must be a string", key));
    return found->get<std::string>();
}

// Accepts "*.mp3", ".mp3" and "mp3" alike and returns "mp3". A lone "*" matches neither prefix and
// passes unchanged, which filter_patterns() reads as any file; "*.*" also ends up as "*".
tl::expected<std::string, std::string> clean_extension(const Json& value) {
    if (!value.is_string()) return tl::unexpected(std::string("extensions must be strings"));
    std::string extension = value.get<std::string>();
    if (extension.starts_with("*."))
        extension.erase(0, 2);
    else if (extension.starts_with("."))
        extension.erase(0, 1);
    // Tested after the prefix is gone, so "*." and "." are refused as empty. Brackets and question
    // marks would act as glob syntax in the pattern built later, and a slash cannot occur in a
    // file name.
    if (extension.empty() || extension.find_first_of("/[]?") != std::string::npos)
        return tl::unexpected(
            fmt::format("\"{}\" is not a file name extension", value.get<std::string>()));
    return extension;
}

// No filters, or null, gives an empty list. One bad filter or extension fails the whole request
// rather than being skipped.
tl::expected<std::vector<FileFilter>, std::string> parse_filters(const Json& args) {
    std::vector<FileFilter> filters;
    const auto found = args.find("filters");
    if (found == args.end() || found->is_null()) return filters;
    if (!found->is_array()) return tl::unexpected(std::string("filters must be an array"));
    for (const Json& item : *found) {
        // Members are looked up only on objects; the is_object() test comes first in the condition
        // below, so the placeholder iterators are not dereferenced.
        const auto name = item.is_object() ? item.find("name") : item.end();
        const auto extensions = item.is_object() ? item.find("extensions") : item.end();
        if (!item.is_object() || name == item.end() || !name->is_string() ||
            extensions == item.end() || !extensions->is_array())
            return tl::unexpected(std::string(
                "each filter must be an object with a name and an array of extensions"));
        FileFilter filter{name->get<std::string>(), {}};
        for (const Json& extension : *extensions) {
            auto cleaned = clean_extension(extension);
            if (!cleaned) return tl::unexpected(cleaned.error());
            filter.extensions.push_back(std::move(*cleaned));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Turns "filters must be an array" into "open_dialog: filters must be an array"; a parsed value
// passes through untouched.
template <typename T>
tl::expected<T, std::string> in_context(const char* service, tl::expected<T, std::string> parsed) {
    if (!parsed) return tl::unexpected(fmt::format("{}: {}", service, parsed.error()));
    return parsed;
}

}  // namespace

tl::expected<OpenFileRequest, std::string> parse_open_request(const Json& args) {
    auto parse = [&]() -> tl::expected<OpenFileRequest, std::string> {
        auto title = optional_text(args, "title");
        if (!title) return tl::unexpected(title.error());
        auto filters = parse_filters(args);
        if (!filters) return tl::unexpected(filters.error());
        // Absent and null both count as false, while a number such as 1 is refused rather than
        // converted.
        const Json multiple = args.value("multiple", Json(false));
        if (!multiple.is_boolean() && !multiple.is_null())
            return tl::unexpected(std::string("multiple must be a boolean"));
        return OpenFileRequest{*title, std::move(*filters),
                               multiple.is_boolean() && multiple.get<bool>()};
    };
    return in_context("open_dialog", parse());
}

tl::expected<SaveFileRequest, std::string> parse_save_request(const Json& args) {
    auto parse = [&]() -> tl::expected<SaveFileRequest, std::string> {
        auto title = optional_text(args, "title");
        if (!title) return tl::unexpected(title.error());
        auto default_path = optional_text(args, "defaultPath");
        if (!default_path) return tl::unexpected(default_path.error());
        auto filters = parse_filters(args);
        if (!filters) return tl::unexpected(filters.error());
        return SaveFileRequest{*title, *default_path, std::move(*filters)};
    };
    return in_context("save_dialog", parse());
}

tl::expected<AskRequest, std::string> parse_ask_request(const Json& args) {
    auto parse = [&]() -> tl::expected<AskRequest, std::string> {
        // The message is the one required field: missing or null is an error here, though an empty
        // string passes.
        const auto message = args.find("message");
        if (message == args.end() || !message->is_string())
            return tl::unexpected(std::string("message must be a string"));
        auto title = optional_text(args, "title");
        if (!title) return tl::unexpected(title.error());
        auto kind_text = optional_text(args, "kind");
        if (!kind_text) return tl::unexpected(kind_text.error());
        // Info stands for an absent, null or empty kind as well as for "info". The comparison is
        // case-sensitive, so "Warning" is refused.
        AskKind kind = AskKind::Info;
        if (*kind_text == "warning")
            kind = AskKind::Warning;
        else if (*kind_text == "error")
            kind = AskKind::Error;
        else if (!kind_text->empty() && *kind_text != "info")
            return tl::unexpected(fmt::format(
                "kind must be \"info\", \"warning\" or \"error\", not \"{}\"", *kind_text));
        return AskRequest{*title, message->get<std::string>(), kind};
    };
    return in_context("ask", parse());
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
    std::vector<std::string> patterns;
    for (const std::string& extension : filter.extensions) {
        if (extension == "*") {
            patterns.emplace_back("*");
            continue;
        }
        std::string pattern = "*.";
        for (const char c : extension) {
            // The character functions need a value in the unsigned char range; a negative char
            // would be undefined behaviour.
            const auto byte = static_cast<unsigned char>(c);
            // Only ASCII letters get a bracket pair, whatever the locale says, so the bytes of a
            // UTF-8 character stay together: "7z" gives "*.7[zZ]".
            if (std::isalpha(byte) && byte < 0x80) {
                pattern += '[';
                pattern += static_cast<char>(std::tolower(byte));
                pattern += static_cast<char>(std::toupper(byte));
                pattern += ']';
            } else {
                pattern += c;
            }
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

}  // namespace taliro::window
