/*
 * Spawns a program with the test's own environment and streams, and holds its process id until it
 * is killed and reaped.
 */
#include "support/background_program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace taliro::testing {

BackgroundProgram::BackgroundProgram(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    if (::posix_spawnp(&m_pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

void BackgroundProgram::stop() {
    if (m_pid < 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Makes a second stop() do nothing, so the destructor cannot signal a process id the system
    // has since reused.
    m_pid = -1;
}

}  // namespace taliro::testing
