// Starts the application window again and again and reports how soon the page reaches the core
// and how much memory the application's processes hold. The page's first call is load_app_config,
// which opens config.json: an inotify watch on that file marks the moment the call arrived.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Memory {
    double rss_mib = 0;
    // Shared libraries counted once across the tree rather than once per process.
    double pss_mib = 0;
    int processes = 0;
};

struct Run {
    double first_call_ms;
    Memory memory;
};

std::map<int, std::vector<int>> children_by_parent() {
    std::map<int, std::vector<int>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The parent id is the second field after the command name, which is in parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            children[parent].push_back(std::stoi(name));
    }
    return children;
}

// One "Name:  N kB" figure of a /proc file, in KiB.
long proc_kib(const std::string& file, std::string_view field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

// Resident memory of `root` and all its descendants.
Memory tree_memory(int root) {
    const auto children = children_by_parent();
    std::vector<int> pending{root};
    Memory memory;
    while (!pending.empty()) {
        const int pid = pending.back();
        pending.pop_back();
        memory.rss_mib +=
            static_cast<double>(proc_kib(fmt::format("/proc/{}/status", pid), "VmRSS:")) / 1024.0;
        memory.pss_mib +=
            static_cast<double>(proc_kib(fmt::format("/proc/{}/smaps_rollup", pid), "Pss:")) /
            1024.0;
        ++memory.processes;
        if (const auto found = children.find(pid); found != children.end())
            pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return memory;
}

// Waits until config.json is opened; false on time-out.
bool wait_for_open(int inotify_fd, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        pollfd poller{inotify_fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(inotify_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

std::optional<Run> measure(const std::string& executable, const fs::path& config) {
    const int inotify_fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(inotify_fd, config.c_str(), IN_OPEN);

    const auto started = Clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ) != 0) {
        close(inotify_fd);
        return std::nullopt;
    }
    const bool reached = wait_for_open(inotify_fd, std::chrono::seconds(60));
    const double first_call_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    close(inotify_fd);

    std::optional<Run> run;
    if (reached) {
        // Let the page finish rendering its answer before the memory is read.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        run = Run{first_call_ms, tree_memory(pid)};
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: taliro_startup_bench EXECUTABLE [RUNS]\n");
        return 2;
    }
    const std::string executable = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    // The application's files live in this run's own directories (set by the display wrapper).
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home == nullptr) {
        fmt::print(stderr, "XDG_DATA_HOME must point at a scratch directory\n");
        return 2;
    }
    const fs::path config = fs::path(data_home) / "com.mervantis.taliro-companion" / "config.json";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "{}";

    std::vector<double> first_calls;
    std::vector<double> rss;
    std::vector<double> pss;
    for (int i = 1; i <= runs; ++i) {
        const auto run = measure(executable, config);
        if (!run) {
            fmt::print(stderr, "run {}: the page's first call never reached the core\n", i);
            return 1;
        }
        fmt::print(
            "run {}: first page call after {:.0f} ms; {} processes: {:.1f} MiB resident, "
            "{:.1f} MiB proportional\n",
            i, run->first_call_ms, run->memory.processes, run->memory.rss_mib, run->memory.pss_mib);
        first_calls.push_back(run->first_call_ms);
        rss.push_back(run->memory.rss_mib);
        pss.push_back(run->memory.pss_mib);
    }
    fmt::print(
        "median over {} runs: first page call after {:.0f} ms; process tree {:.1f} MiB "
        "resident, {:.1f} MiB proportional\n",
        runs, median(first_calls), median(rss), median(pss));
    return 0;
}
