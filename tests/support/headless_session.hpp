#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace taliro::testing {

// The built taliro-companion running --headless with run_app's environment, driven one request
// at a time, for tests whose steps must happen between two calls.
class HeadlessSession {
  public:
    // `extra_env` sets (a value) or removes (nullopt) variables of run_app's environment.
    explicit HeadlessSession(
        const std::filesystem::path& root,
        const std::map<std::string, std::optional<std::string>>& extra_env = {});
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;
    // Ends the input and waits for the process.
    ~HeadlessSession();

    // Sends one request and returns its answer line ({"id":…,"ok":…} or "error" or "rejected"),
    // keeping event lines for wait_for_event. Throws when no answer comes within a minute.
    nlohmann::json request(std::string_view cmd, nlohmann::json args = nlohmann::json::object());

    // The payload of the first event of that name not taken yet, read from the output if it has
    // not come yet. Throws when none comes within a minute.
    nlohmann::json wait_for_event(std::string_view name);

    // Ends the input and returns the exit code; -1 for an application that is still running a
    // minute later, which is then killed.
    int finish();
    // Kills the application with SIGKILL, as a crash would, and waits for it to end.
    void kill();
    pid_t pid() const { return m_pid; }
    // Everything the application wrote to standard error so far.
    std::string standard_error() const;

  private:
    std::string read_line();

    std::filesystem::path m_stderr_path;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_unread;
    std::vector<nlohmann::json> m_events;  // event lines read and not taken yet
    int m_next_id = 1;
};

}  // namespace taliro::testing
