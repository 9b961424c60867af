/*
 * Finds or starts the local cloud service and hands it the upstreams. base_url() and
 * set_upstreams() hold m_mutex throughout and first call running_base_url(), which tries this
 * process's own child, then, under a file lock, the address file, and last start(). They then call
 * give_upstreams(), which posts the stored body once per control token. start() spawns the program
 * with pipes as its standard input and output and waits for its ready line; m_started keeps the
 * input's write end, whose closing asks the child to stop.
 */
#include "platform/local_cloud_service.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "platform/file_lock.hpp"
#include "platform/http_client.hpp"
#include "platform/posix_spawn_parts.hpp"

namespace taliro {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view kReadyPrefix = "listening on ";
constexpr const char* kServiceFileStem = "com.mervantis.taliro-companion.cloud-local";

std::optional<std::string> read_first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

// Whether a service answers at `base_url` at all: one that is gone gives no answer. A bare
// request for the account is enough; any status counts.
bool answers(const std::string& base_url) {
    auto http = HttpClient::create(std::chrono::seconds(5));
    return http && http->send({.method = HttpMethod::Get, .url = base_url + "/api/me"}).has_value();
}

// Reads the service's standard output until it says where it serves. Fails when the output ends
// first (the service stopped) or the time runs out.
tl::expected<std::string, std::string> await_ready_line(int fd, milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    std::string output;
    while (true) {
        // Uses up the complete lines in hand before reading more. With "loading\nlisten" the first
        // line is dropped and "listen" stays until the rest of it arrives.
        if (const auto end = output.find('\n'); end != std::string::npos) {
            std::string line = output.substr(0, end);
            output.erase(0, end + 1);
            if (line.starts_with(kReadyPrefix)) return line.substr(kReadyPrefix.size());
            continue;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return tl::unexpected(
                fmt::format("it did not start serving within {} seconds", limit.count() / 1000));
        pollfd readable{fd, POLLIN, 0};
        const int polled = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            return tl::unexpected(std::string("cannot read its output: ") + std::strerror(errno));
        // Both a timeout and an interrupting signal go back to the top, where the time left is
        // worked out anew from the fixed deadline, so repeated signals cannot stretch the limit.
        if (polled <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return tl::unexpected(std::string("it stopped before it served"));
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

// Ends a child that failed to start, so that none is left behind.
void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::filesystem::path LocalCloudService::address_file_in(const std::filesystem::path& runtime_dir) {
    return runtime_dir / (std::string(kServiceFileStem) + ".address");
}

std::filesystem::path LocalCloudService::control_file_in(const std::filesystem::path& runtime_dir) {
    return runtime_dir / (std::string(kServiceFileStem) + ".control");
}

LocalCloudService::~LocalCloudService() {
    std::lock_guard lock(m_mutex);
    if (m_started) stop_started();
}

tl::expected<std::string, std::string> LocalCloudService::base_url() {
    std::lock_guard lock(m_mutex);
    TALIRO_TRY(auto url, running_base_url());
    TALIRO_RETURN_IF_ERROR(give_upstreams(url));
    return url;
}

tl::expected<void, std::string> LocalCloudService::set_upstreams(std::string control_body) {
    std::lock_guard lock(m_mutex);
    // Stored before anything can fail, so that after an error below the next base_url() tries to
    // deliver the new body.
    m_upstreams = std::move(control_body);
    // Forgets which run had the previous body; otherwise a service that is still running would be
    // skipped as already told.
    m_upstreams_given_to.reset();
    TALIRO_TRY(auto url, running_base_url());
    return give_upstreams(url);
}

tl::expected<void, std::string> LocalCloudService::give_upstreams(const std::string& base_url) {
    if (!m_upstreams) return {};
    // Callers get here only after running_base_url() has succeeded, and a service is found or
    // started only with a runtime directory, so there is a value to dereference.
    const auto control_file = control_file_in(*m_options.runtime_dir);
    auto token = read_first_line(control_file);
    if (!token)
        return tl::unexpected("the local service at " + base_url + " takes no model settings: " +
                              control_file.string() + " cannot be read");
    // Each run of the service has a token of its own, so a service restarted on the same port
    // is told again.
    if (m_upstreams_given_to == *token) return {};
    auto http = HttpClient::create(std::chrono::seconds(30));
    if (!http) return tl::unexpected(http.error());
    auto answer = http->send({.method = HttpMethod::Post,
                              .url = base_url + "/control/upstreams",
                              .bearer_token = *token,
                              .body = JsonBody{*m_upstreams}});
    if (!answer)
        return tl::unexpected("the local service at " + base_url +
                              " could not be given the model settings: " + answer.error().text);
    if (!answer->is_success())
        return tl::unexpected(
            fmt::format("the local service at {} refused the model settings "
                        "with status {}: {}",
                        base_url, answer->status, answer->text));
    // Recorded only after a success, so a failed or refused delivery is tried again on the next
    // call.
    m_upstreams_given_to = std::move(*token);
    return {};
}

tl::expected<std::string, std::string> LocalCloudService::running_base_url() {
    // A living child of this process needs neither the file lock nor a test request.
    if (m_started && started_is_running()) return m_started->base_url;

    if (!m_options.runtime_dir) return tl::unexpected(m_options.runtime_dir.error());
    // Held until this function returns, so through the test request and start(). Another process
    // that wants a service waits here meanwhile and looks at the address file only afterwards.
    TALIRO_TRY(const auto held, FileLock::acquire(*m_options.runtime_dir /
                                                  (std::string(kServiceFileStem) + ".lock")));
    // The file may outlast the service that wrote it, so its address counts only if something
    // answers there.
    if (auto running = read_first_line(address_file_in(*m_options.runtime_dir));
        running && answers(*running))
        return *running;
    TALIRO_TRY(m_started, start());
    return m_started->base_url;
}

tl::expected<LocalCloudService::Started, std::string> LocalCloudService::start() const {
    const std::string program = m_options.program.string();
    posix::Pipe lifeline, output;
    if (!lifeline.ok() || !output.ok())
        return tl::unexpected("cannot create pipes for " + program + ": " + std::strerror(errno));
    posix::SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), lifeline.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output.write_end, STDOUT_FILENO);

    std::vector<std::string> args{program,
                                  "--port",
                                  "0",
                                  "--until-stdin-closes",
                                  "--address-file",
                                  address_file_in(*m_options.runtime_dir).string(),
                                  "--control-file",
                                  control_file_in(*m_options.runtime_dir).string()};
    if (!m_options.ffmpeg.empty()) args.insert(args.end(), {"--ffmpeg", m_options.ffmpeg.string()});
    auto argv = posix::c_strings(args);
    pid_t pid = 0;
    // posix_spawn() returns its error number instead of setting errno.
    const int spawn_error =
        ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawn_error != 0)
        return tl::unexpected("cannot start " + program + ": " + std::strerror(spawn_error));
    lifeline.close_read();
    // While this process kept a write end open, the output would never reach its end, and a
    // service that died early would be noticed only when the time limit ran out.
    output.close_write();

    auto base_url = await_ready_line(output.read_end, m_options.ready_limit);
    if (!base_url) {
        kill_and_reap(pid);
        return tl::unexpected(program + " did not start: " + base_url.error());
    }
    // The write end is taken out of the pipe object, which is left with -1, so that Started owns
    // it beyond this function. Closing it later is what ends the service's input.
    return Started{.pid = pid,
                   .lifeline = std::exchange(lifeline.write_end, -1),
                   .base_url = std::move(*base_url)};
}

bool LocalCloudService::started_is_running() {
    // Needs m_started to be set. Zero means the child still runs. Otherwise it has ended and this
    // call has reaped it, so its pid may be reused by the system and m_started is cleared below.
    if (::waitpid(m_started->pid, nullptr, WNOHANG) == 0) return true;
    ::close(m_started->lifeline);
    m_started.reset();
    return false;
}

void LocalCloudService::stop_started() {
    // The end of its standard input asks the service to stop; it closes its ledger first.
    ::close(m_started->lifeline);
    // The child gets ten seconds to end by itself, checked every 20 ms, and is then killed. The
    // destructor, which calls this, can block for that long.
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(m_started->pid, nullptr, WNOHANG) == 0) {
        if (steady_clock::now() > deadline) {
            kill_and_reap(m_started->pid);
            break;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    m_started.reset();
}

}  // namespace taliro
