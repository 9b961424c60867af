/*
 * Runs the local cloud service as a child process and learns its address from the first line it
 * prints. The constructor sends the child's standard output to a file beside the data directory
 * and polls that file until the address appears. From then on m_pid stands for the running child;
 * kill and terminate both reap it and reset m_pid to -1, which tells the destructor that nothing
 * is left to stop.
 */
#include "support/local_cloud_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http_client.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace taliro::testing {

LocalCloudProcess::LocalCloudProcess(const std::filesystem::path& executable,
                                     const std::filesystem::path& data_dir) {
    // The service makes its data directory itself; its announcement lies beside it.
    std::filesystem::create_directories(data_dir.parent_path());
    // Appended to the directory's own name, so `run/data` announces itself in
    // `run/data.announced.txt`.
    const std::string announced = data_dir.string() + ".announced.txt";
    std::vector<std::string> args = {executable.string(), "--port", "0", "--data",
                                     data_dir.string()};
    // argv points into the strings of `args`, which must therefore stay alive and unchanged until
    // the spawn. The closing null pointer ends the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens this file as its standard output before the program starts. O_TRUNC drops
    // the line of an earlier run, whose port would no longer be right.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, announced.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, zero meaning success.
    if (spawned != 0) throw std::runtime_error("cannot start " + executable.string());

    // Loading the speech model takes a moment on a busy machine.
    constexpr std::string_view kAnnouncement = "listening on ";
    // 1200 tries 50 ms apart make the minute; the file is opened anew each time to see what has
    // been added.
    for (int i = 0; i < 1200 && m_base_url.empty(); ++i) {
        std::ifstream in(announced);
        std::string line;
        if (std::getline(in, line) && line.starts_with(kAnnouncement))
            m_base_url = line.substr(kAnnouncement.size());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (m_base_url.empty()) {
        // The destructor does not run for a constructor that throws, so the child has to be ended
        // here.
        kill();
        throw std::runtime_error("taliro-cloud-local did not announce its address within a minute");
    }
}

LocalCloudProcess::~LocalCloudProcess() {
    if (m_pid >= 0) (void)terminate();
}

// Needs a running child, because the system calls read a pid of -1 as more than one process.
// Waiting after the signal keeps the child from staying behind as a zombie.
void LocalCloudProcess::kill() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool LocalCloudProcess::terminate() {
    ::kill(m_pid, SIGTERM);
    // With WNOHANG, waitpid answers 0 while the child still runs; the call that sees it ended also
    // reaps it.
    const bool ended = wait_until([this] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; },
                                  std::chrono::seconds(30));
    if (!ended) kill();
    m_pid = -1;
    return ended;
}

double LocalCloudProcess::cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    // Searching for the last parenthesis copes with a command name that contains one itself.
    // Skipping two characters lands on field 3, the process state, hence the loop's first index.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are user and system time in clock ticks: 150 and 50 at 100 ticks a second
    // give 2.0 seconds.
    for (int index = 3; fields >> field; ++index)
        if (index == 14 || index == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int port_of(const std::string& base_url) {
    return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

bool service_answers(const std::string& base_url) {
    auto http = HttpClient::create(std::chrono::seconds(10));
    // Also false when the client itself cannot be made.
    return http && http->send({.url = base_url + "/api/me"}).has_value();
}

}  // namespace taliro::testing
