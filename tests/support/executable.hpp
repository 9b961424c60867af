#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"

namespace taliro::testing {

// Runs the built taliro-companion with HOME, XDG_DATA_HOME and TMPDIR inside `root`, so that it
// never touches the real user's files, and with neither a Secret Service nor a cloud to reach.
ProcessResult run_app(const std::filesystem::path& root, std::vector<std::string> args,
                      std::string stdin_data = {},
                      std::map<std::string, std::optional<std::string>> extra_env = {});

// The environment run_app gives the application, for tests that start it themselves.
std::map<std::string, std::optional<std::string>> app_environment(
    const std::filesystem::path& root);

// Each line of a run's output parsed as JSON (the --headless answers and events).
std::vector<nlohmann::json> json_lines(const std::string& text);

}  // namespace taliro::testing
