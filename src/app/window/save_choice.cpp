/*
 * Reads a save dialog's JSON answer into a path and an optional filter name, then fits the path's
 * extension to that filter. The two steps are separate: the second needs the filters that were
 * offered, matched by name.
 */
#include "app/window/save_choice.hpp"

#include <algorithm>
#include <cctype>

namespace taliro::window {
namespace {

bool ends_with_any_case(std::string_view text, std::string_view ending) {
    // Without this check the subtraction below would point before the start of a shorter text.
    if (ending.size() > text.size()) return false;
    return std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
        // The casts matter for bytes above 127, as in UTF-8 names: tolower is undefined for
        // negative values.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

tl::expected<std::optional<SaveChoice>, std::string> read_save_choice(
    const nlohmann::json& answer) {
    if (answer.is_null()) return std::nullopt;
    if (answer.is_string()) return SaveChoice{.path = answer.get<std::string>()};
    const auto path = answer.is_object() ? answer.find("path") : answer.end();
    if (path == answer.end() || !path->is_string() || path->get_ref<const std::string&>().empty())
        return tl::unexpected("a save dialog answered " + answer.dump() + ", not a path");
    SaveChoice choice{.path = path->get<std::string>()};
    // A missing filter, or one that is not a string, is no error: the path is then kept as given.
    if (const auto filter = answer.find("filter"); filter != answer.end() && filter->is_string())
        choice.filter = filter->get<std::string>();
    return choice;
}

std::string path_with_filter_extension(const SaveChoice& choice,
                                       const std::vector<commands::FileFilter>& filters) {
    if (!choice.filter) return choice.path;
    const auto chosen = std::find_if(filters.begin(), filters.end(), [&](const auto& filter) {
        return filter.name == *choice.filter;
    });
    if (chosen == filters.end() || chosen->extensions.empty()) return choice.path;
    for (const std::string& extension : chosen->extensions)
        if (extension == "*" || ends_with_any_case(choice.path, "." + extension))
            return choice.path;
    // The extension of another offered format, such as the suggested name's, gives way.
    std::string_view stem = choice.path;
    // With "md" chosen and "txt" also offered, "notes.txt" becomes "notes.md", while "notes.v2"
    // becomes "notes.v2.md". The size comparison stops after one removal, so "a.md.txt" with "pdf"
    // chosen becomes "a.md.pdf".
    for (const commands::FileFilter& other : filters)
        for (const std::string& extension : other.extensions)
            if (extension != "*" && stem.size() == choice.path.size() &&
                ends_with_any_case(stem, "." + extension))
                stem.remove_suffix(extension.size() + 1);
    return std::string(stem) + "." + chosen->extensions.front();
}

}  // namespace taliro::window
