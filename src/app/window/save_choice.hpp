#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "commands/window_services.hpp"

namespace taliro::window {

using commands::SaveChoice;

// A save dialog's answer as the dialogs give it: null when cancelled, else a path or an object
// {"path", "filter"}. Nullopt for null; the error for anything else.
tl::expected<std::optional<SaveChoice>, std::string> read_save_choice(const nlohmann::json& answer);

// The path to save at: a name that ends in none of the chosen filter's extensions, in any letter
// case, gets its first one, in place of an extension of another offered filter (the suggested
// name's) or else appended. A filter that takes any name ("*"), or none chosen or offered,
// leaves the path as it is.
std::string path_with_filter_extension(const SaveChoice& choice,
                                       const std::vector<commands::FileFilter>& filters);

}  // namespace taliro::window
