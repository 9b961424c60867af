#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cloud_local/settings.hpp"

namespace taliro::cloud_local {

inline constexpr const char* kChatKeyVariable = "TALIRO_LOCAL_CHAT_UPSTREAM_KEY";
inline constexpr const char* kTranscriptionKeyVariable = "TALIRO_LOCAL_TRANSCRIPTION_UPSTREAM_KEY";

struct Options {
    int port = 0;
    std::filesystem::path data_dir;
    ServiceSettings settings;
    // Stop when standard input ends: the starting application holds the other end of that pipe,
    // so the service ends with it however it ends.
    bool until_stdin_closes = false;
    // Where the listening address is written once the service serves, and removed at its end.
    std::optional<std::filesystem::path> address_file;
    // Where the control token is written once the service serves (owner-only, removed at exit);
    // without it the upstreams cannot be changed while the service runs.
    std::optional<std::filesystem::path> control_file;
    bool help = false;
};

// Reads the command line. Upstream keys come from a file or an environment variable only:
// the command line of a process is visible to every user of the machine.
// `environment` looks a variable up (std::getenv in the program).
tl::expected<Options, std::string> parse_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const char*)>& environment);

std::string usage();

}  // namespace taliro::cloud_local
