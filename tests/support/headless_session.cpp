/*
 * Drives the application in its headless mode as a child process, with JSON lines on its standard
 * input and output. Requests carry increasing ids, and reading continues until the matching answer
 * comes; events met on the way are queued for wait_for_event(). Everything is read through
 * read_line(), which keeps any incomplete line for the next call. Ending a session closes the
 * input first, then waits for the process and kills it if it stays.
 */
#include "support/headless_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/executable.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace taliro::testing {
namespace {

constexpr int kAnswerTimeLimitMs = 60'000;

// `env` sets and removes the variables, so the application's environment is run_app's.
std::vector<std::string> command_line(
    const std::filesystem::path& root,
    const std::map<std::string, std::optional<std::string>>& extra_env) {
    std::vector<std::string> argv = {"env"};
    auto environment = app_environment(root);
    for (const auto& [name, value] : extra_env) environment[name] = value;
    for (const auto& [name, value] : environment) {
        // "env" takes its options before the assignments, so removals go in at the front: "env -u
        // A B=1".
        if (value)
            argv.push_back(name + "=" + *value);
        else
            argv.insert(argv.begin() + 1, {"-u", name});
    }
    argv.insert(argv.end(), {TALIRO_EXECUTABLE, "--headless"});
    return argv;
}

// Sessions may share a root (two instances of one user); each keeps its own error log.
std::atomic<int> g_sessions{0};

}  // namespace

HeadlessSession::HeadlessSession(const std::filesystem::path& root,
                                 const std::map<std::string, std::optional<std::string>>& extra_env)
    : m_stderr_path(root / ("headless-stderr-" + std::to_string(++g_sessions) + ".log")) {
    int input[2], output[2];
    // Close-on-exec keeps the pipe ends out of other children; a leaked write end would stop the
    // application from seeing its input end. The copies dup2 makes for the child are not affected.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto args = command_line(root, extra_env);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // "env" replaces itself with the application, so this process id is the application's own and
    // can be signalled directly.
    const int spawned = ::posix_spawnp(&m_pid, "env", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start taliro-companion --headless");
    }
}

HeadlessSession::~HeadlessSession() {
    (void)finish();
    if (m_output >= 0) ::close(m_output);
}

nlohmann::json HeadlessSession::request(std::string_view cmd, nlohmann::json args) {
    const int id = m_next_id++;
    const std::string line =
        nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    if (::write(m_input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot write to taliro-companion");
    for (;;) {
        auto answer = nlohmann::json::parse(read_line());
        // Answers with another id are dropped, so requests are made one at a time.
        if (answer.contains("id") && answer["id"] == id) return answer;
        if (answer.contains("event")) m_events.push_back(std::move(answer));
    }
}

nlohmann::json HeadlessSession::wait_for_event(std::string_view name) {
    for (;;) {
        // Queued events come first, oldest first; those with other names stay queued for later
        // calls.
        for (auto event = m_events.begin(); event != m_events.end(); ++event)
            if ((*event)["event"] == name) {
                auto payload = std::move((*event)["payload"]);
                m_events.erase(event);
                return payload;
            }
        auto line = nlohmann::json::parse(read_line());
        if (line.contains("event")) m_events.push_back(std::move(line));
    }
}

std::string HeadlessSession::read_line() {
    for (;;) {
        // One read may bring several lines or part of one: after "{}\n{" the first line is
        // returned and "{" waits for the rest.
        if (const auto end = m_unread.find('\n'); end != std::string::npos) {
            std::string line = m_unread.substr(0, end);
            m_unread.erase(0, end + 1);
            return line;
        }
        pollfd ready{m_output, POLLIN, 0};
        // The limit applies to each wait for data, not to the whole line or answer.
        const int polled = ::poll(&ready, 1, kAnswerTimeLimitMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) throw std::runtime_error("taliro-companion did not answer in time");
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        // End of output usually means the application has exited, so its error log goes into the
        // message.
        if (n <= 0)
            throw std::runtime_error("taliro-companion ended its output: " + standard_error());
        m_unread.append(buffer, static_cast<std::size_t>(n));
    }
}

int HeadlessSession::finish() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    if (m_pid < 0) return -1;
    int status = 0;
    pid_t reaped = 0;
    // An application that does not end with its input is killed, so that the test fails on the
    // exit code rather than hanging.
    const pid_t pid = std::exchange(m_pid, -1);
    // With WNOHANG, waitpid gives 0 while the process runs, the process id once it has ended, and
    // -1 on an error, which ends the wait too.
    if (!wait_until([&] { return (reaped = ::waitpid(pid, &status, WNOHANG)) != 0; },
                    std::chrono::milliseconds(kAnswerTimeLimitMs))) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Gives -1 for a process that was killed here or ended by a signal.
    return reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HeadlessSession::kill() {
    // The process has not been reaped yet, so its id cannot belong to another one; finish() then
    // collects it.
    if (m_pid >= 0) ::kill(m_pid, SIGKILL);
    (void)finish();
}

std::string HeadlessSession::standard_error() const {
    return read_bytes(m_stderr_path);
}

}  // namespace taliro::testing
