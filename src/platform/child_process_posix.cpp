/*
 * Runs a child program with its three standard streams on pipes, and returns its output with an
 * exit code or a signal. run_process builds the environment and argument arrays, spawns, and
 * closes the pipe ends that belong to the child. It then lets exchange move all data in one poll
 * loop and reaps the child last. That order matters: a child waited for before its output is
 * drained could block on a full pipe and never exit.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/child_process.hpp"
#include "platform/posix_spawn_parts.hpp"

extern char** environ;

namespace taliro {
namespace {

using posix::c_strings;
using posix::Pipe;
using posix::SpawnActions;

// Inherited entries that spec.env names are skipped first, so a new value replaces the old one
// without leaving a duplicate, and a nullopt entry ends up removed. "LANG=C" is compared by its
// name "LANG".
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = std::string(text.substr(0, text.find('=')));
        if (!spec.env.contains(name)) env.emplace_back(text);
    }
    for (const auto& [name, value] : spec.env)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// Feeds standard input and drains both outputs together, so that a child blocked on a full pipe
// can never stall the exchange.
void exchange(Pipe& in, Pipe& out, Pipe& err, std::string_view input, ProcessResult& result) {
    // With nothing to send, the child must see end of file at once, or one that reads its input
    // would wait forever.
    if (input.empty()) in.close_write();
    while (in.write_end >= 0 || out.read_end >= 0 || err.read_end >= 0) {
        // poll ignores negative descriptors and gives them zero revents, so ends already closed
        // can stay in the array.
        std::array<pollfd, 3> fds{
            {{in.write_end, POLLOUT, 0}, {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(in.write_end, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            // When the child has closed its input the write fails, with EPIPE for instance. The
            // rest of the input is dropped and the outputs are still collected.
            if (n < 0 && errno != EINTR && errno != EAGAIN) input = {};
            if (input.empty()) in.close_write();
        }
        // Hangup and error are reported without being asked for, so any event leads to a read.
        // Bytes left in the pipe come out before the read that returns 0 and closes it.
        const auto drain = [](pollfd& fd, Pipe& pipe, std::string& sink) {
            if (fd.revents == 0) return;
            char buffer[65536];
            const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
            if (n > 0)
                sink.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                pipe.close_read();
        };
        drain(fds[1], out, result.stdout_data);
        drain(fds[2], err, result.stderr_data);
    }
}

}  // namespace

tl::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec) {
    if (spec.argv.empty()) return tl::unexpected(std::string("no program given"));
    const std::string& program = spec.argv.front();
    Pipe in, out, err;
    if (!in.ok() || !out.ok() || !err.ok())
        return tl::unexpected("cannot create pipes for " + program + ": " + std::strerror(errno));

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), in.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write_end, STDERR_FILENO);
    // Changes the directory in the child only; the caller's own stays as it is.
    if (spec.working_dir)
        posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_dir->c_str());

    auto argv_strings = spec.argv;
    auto env_strings = child_environment(spec);
    auto argv = c_strings(argv_strings);
    auto envp = c_strings(env_strings);

    // A child that exits before reading its input must not kill us with SIGPIPE.
    static const bool sigpipe_ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message uses that and not errno.
    const int spawn_error =
        ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (spawn_error != 0)
        return tl::unexpected("cannot start " + program + ": " + std::strerror(spawn_error));
    // While the parent still held a write end of an output pipe, reading it would never reach end
    // of file and exchange would not finish.
    in.close_read();
    out.close_write();
    err.close_write();
    // A partial write must return instead of blocking while the child waits on its output.
    ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);

    ProcessResult result;
    exchange(in, out, err, spec.stdin_data, result);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Just one of the two is set for an ended child. After a signal exit_code stays empty, so
    // succeeded() is false.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace taliro
