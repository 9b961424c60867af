/*
 * Runs a PulseAudio server inside a temporary directory, and points PULSE_SERVER at an address for
 * a while. The socket's path depends only on that directory, which outlives each server process,
 * so a server started after kill() is found at the same address with the same modules. start()
 * returns only once pactl gets an answer.
 */
#include "support/private_pulse_server.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "support/wait_until.hpp"

namespace taliro::testing {

PrivateServer::PrivateServer(std::vector<std::string> modules) : m_modules(std::move(modules)) {
    start();
}

// Call kill() before starting again: the new process is created before the old one held in
// m_server is let go, and both would use the same socket.
void PrivateServer::start() {
    // The home, runtime and configuration directories all lie in the temporary directory, and `-n`
    // skips the default script, so the user's own setup plays no part. An idle time of -1 keeps
    // the server up with no client connected.
    std::vector<std::string> argv = {
        "env",
        "HOME=" + m_dir.path().string(),
        "XDG_RUNTIME_DIR=" + m_dir.path().string(),
        "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
        "PULSE_RUNTIME_PATH=" + (m_dir / "pulse").string(),
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=file:" + (m_dir / "log").string(),
        "-L",
        fmt::format("module-native-protocol-unix socket={} auth-anonymous=1",
                    (m_dir / "native").string()),
        "-L",
        "module-null-sink sink_name=private format=s16le rate=44100 channels=2"};
    for (const auto& module : m_modules) argv.insert(argv.end(), {"-L", module});
    m_server = std::make_unique<BackgroundProgram>(std::move(argv));
    const bool answers = wait_until(
        [&] {
            const auto info = run_process({.argv = {"pactl", "-s", address(), "info"}});
            return info && info->succeeded();
        },
        std::chrono::seconds(30));
    if (!answers) throw std::runtime_error("the private PulseAudio server did not start");
}

ServerAddress::ServerAddress(const std::string& address) {
    // The value is copied because setenv may invalidate the pointer. An empty m_saved means the
    // variable was not set, and the destructor then removes it.
    if (const char* saved = std::getenv("PULSE_SERVER")) m_saved = saved;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
}

ServerAddress::~ServerAddress() {
    if (m_saved)
        ::setenv("PULSE_SERVER", m_saved->c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

}  // namespace taliro::testing
