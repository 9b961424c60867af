/*
 * Runs the built application to its end in an environment confined to one root directory, and
 * parses what it prints. The same environment is available separately to tests that start the
 * application themselves. Runs that share a root share its data and runtime directories too.
 */
#include "support/executable.hpp"

#include <sstream>
#include <stdexcept>

#include "support/stand_in_cloud.hpp"

namespace taliro::testing {

std::map<std::string, std::optional<std::string>> app_environment(
    const std::filesystem::path& root) {
    // Only the temporary and runtime directories are made beforehand; the home and data
    // directories are just named.
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "runtime");
    return {
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"TMPDIR", (root / "tmp").string()},
        // The instance lock lives here: starts under one root count as one user's instances.
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        // No Secret Service and no cloud: a test that needs one passes its own in extra_env.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-session-bus").string()},
        {"TALIRO_SIDECAR_BASE", kNoCloud},
    };
}

ProcessResult run_app(const std::filesystem::path& root, std::vector<std::string> args,
                      std::string stdin_data,
                      std::map<std::string, std::optional<std::string>> extra_env) {
    ProcessSpec spec;
    spec.argv = {TALIRO_EXECUTABLE};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = app_environment(root);
    // Applied last, so a caller's value replaces the default of the same name.
    for (auto& [name, value] : extra_env) spec.env[name] = std::move(value);
    spec.stdin_data = std::move(stdin_data);
    auto result = run_process(spec);
    // Throws only when the run itself fails; the application's exit status is returned in the
    // result.
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
}

std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    // Each line has to be complete JSON: a blank line or stray text makes parse throw.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace taliro::testing
