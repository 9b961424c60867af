/*
 * Reads the JSON arguments for dialog file filters and notification buttons into typed lists. Each
 * reader checks an item's shape before taking values from it and stops at the first bad one, so a
 * caller gets either the complete list or an error text, never a part of the list.
 */
#include "commands/window_services.hpp"
#include "base/try.hpp"

#include <fmt/format.h>

namespace taliro {
namespace {

using commands::FileFilter;

// An extension as the dialogs match it: without a leading "*." or ".", and never a path or a
// pattern of its own.
tl::expected<std::string, std::string> clean_extension(const nlohmann::json& value) {
    if (!value.is_string()) return tl::unexpected(std::string("extensions must be strings"));
    std::string extension = value.get<std::string>();
    // One prefix at most is removed: "*.wav" and ".wav" both become "wav", and "*.tar.gz" becomes
    // "tar.gz".
    if (extension.starts_with("*."))
        extension.erase(0, 2);
    else if (extension.starts_with("."))
        extension.erase(0, 1);
    // Tested after the prefix is gone, so "." and "*." are refused as empty. The message quotes
    // the value as it was sent, not the shortened one.
    if (extension.empty() || extension.find_first_of("/[]?") != std::string::npos)
        return tl::unexpected(
            fmt::format("\"{}\" is not a file name extension", value.get<std::string>()));
    return extension;
}

}  // namespace

tl::expected<std::vector<FileFilter>, std::string> ArgReader<std::vector<FileFilter>>::read(
    const nlohmann::json& value) {
    std::vector<FileFilter> filters;
    // An empty array or null runs the loop zero times and gives an empty list. A plain string or
    // number is visited as a single item and refused by the object check.
    for (const nlohmann::json& item : value) {
        // `item.end()` stands for "not found" when the item is no object, so the test below has to
        // rule that out before it follows either iterator.
        const auto name = item.is_object() ? item.find("name") : item.end();
        const auto extensions = item.is_object() ? item.find("extensions") : item.end();
        if (!item.is_object() || name == item.end() || !name->is_string() ||
            extensions == item.end() || !extensions->is_array())
            return tl::unexpected(std::string(
                "each filter must be an object with a name and an array of extensions"));
        // An empty name and an empty array of extensions are both accepted here.
        FileFilter filter{name->get<std::string>(), {}};
        for (const nlohmann::json& extension : *extensions) {
            // A bad extension returns its error from the whole read, dropping the filters gathered
            // so far.
            TALIRO_TRY(auto cleaned, clean_extension(extension));
            filter.extensions.push_back(std::move(cleaned));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

tl::expected<std::vector<commands::NotificationButton>, std::string>
ArgReader<std::vector<commands::NotificationButton>>::read(const nlohmann::json& value) {
    std::vector<commands::NotificationButton> buttons;
    for (const nlohmann::json& item : value) {
        const auto action = item.is_object() ? item.find("action") : item.end();
        const auto label = item.is_object() ? item.find("label") : item.end();
        const auto opens = item.is_object() ? item.find("opensWindow") : item.end();
        // Checks for presence, then type, then content; the order matters, because the text may be
        // read only once it is known to be a string.
        const auto filled = [&item](nlohmann::json::const_iterator text) {
            return text != item.end() && text->is_string() &&
                   !text->get_ref<const std::string&>().empty();
        };
        // "opensWindow" may be left out, which means false, but when present it has to be a
        // boolean: null or "true" in quotes refuses the list.
        if (!item.is_object() || !filled(action) || !filled(label) ||
            (opens != item.end() && !opens->is_boolean()))
            return tl::unexpected(std::string(
                "each button must be an object with an action and a label, neither empty, and "
                "optionally whether it opens the window"));
        buttons.push_back({.action = action->get<std::string>(),
                           .label = label->get<std::string>(),
                           .opens_window = opens != item.end() && opens->get<bool>()});
    }
    return buttons;
}

}  // namespace taliro
