// Starts the application window and a bare web view window in turn, again and again, and reports
// how soon each page reaches its core and how much memory each process tree holds, process by
// process. The page's first call is load_app_config, which opens config.json (the bare window's
// one call opens it too): an inotify watch on that file marks the moment the call arrived.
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

struct Footprint {
    double rss_mib = 0;
    // Shared libraries counted once across the tree rather than once per process.
    double pss_mib = 0;
};

struct Memory {
    Footprint total;
    // By process name: the core, the web process, the network process.
    std::map<std::string, Footprint> by_process;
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
        const Footprint own{
            static_cast<double>(proc_kib(fmt::format("/proc/{}/status", pid), "VmRSS:")) / 1024.0,
            static_cast<double>(proc_kib(fmt::format("/proc/{}/smaps_rollup", pid), "Pss:")) /
                1024.0};
        std::string name;
        std::getline(std::ifstream(fmt::format("/proc/{}/comm", pid)), name);
        memory.total.rss_mib += own.rss_mib;
        memory.total.pss_mib += own.pss_mib;
        memory.by_process[name].rss_mib += own.rss_mib;
        memory.by_process[name].pss_mib += own.pss_mib;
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

std::optional<Run> measure(const std::string& executable, const std::vector<std::string>& extra_env,
                           const fs::path& config) {
    const int inotify_fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(inotify_fd, config.c_str(), IN_OPEN);

    const auto started = Clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    std::vector<char*> env;
    for (char** variable = environ; *variable != nullptr; ++variable) env.push_back(*variable);
    for (const std::string& variable : extra_env)
        env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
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

struct Window {
    std::string label;
    std::string executable;
    std::vector<std::string> extra_env;
    std::vector<Run> runs;
};

void print_summary(const Window& window) {
    std::vector<double> first_calls;
    std::vector<double> rss;
    std::vector<double> pss;
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> by_process;
    for (const Run& run : window.runs) {
        first_calls.push_back(run.first_call_ms);
        rss.push_back(run.memory.total.rss_mib);
        pss.push_back(run.memory.total.pss_mib);
        for (const auto& [name, footprint] : run.memory.by_process) {
            by_process[name].first.push_back(footprint.rss_mib);
            by_process[name].second.push_back(footprint.pss_mib);
        }
    }
    fmt::print(
        "{}: first page call after {:.0f} ms; process tree {:.1f} MiB resident, {:.1f} MiB "
        "proportional\n",
        window.label, median(first_calls), median(rss), median(pss));
    for (const auto& [name, figures] : by_process)
        fmt::print("  {:<22} {:7.1f} MiB resident {:7.1f} MiB proportional\n", name,
                   median(figures.first), median(figures.second));
}

double median_of(const Window& window, double (*figure)(const Run&)) {
    std::vector<double> values;
    for (const Run& run : window.runs) values.push_back(figure(run));
    return median(values);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "usage: taliro_startup_bench APPLICATION BARE_WINDOW [RUNS]\n");
        return 2;
    }
    // The application paints its page on the processor; the bare window is measured both with
    // WebKit's default (painting through OpenGL) and painting on the processor like the application.
    std::vector<Window> windows{
        {"application", argv[1], {}, {}},
        {"bare window", argv[2], {}, {}},
        {"bare window, painted on the processor", argv[2], {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"},
         {}}};
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

    // The application's files live in this run's own directories (set by the display wrapper).
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home == nullptr) {
        fmt::print(stderr, "XDG_DATA_HOME must point at a scratch directory\n");
        return 2;
    }
    const fs::path config = fs::path(data_home) / "com.mervantis.taliro-companion" / "config.json";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "{}";

    // Alternating keeps both windows under the same load on a shared machine.
    for (int i = 1; i <= runs; ++i) {
        for (Window& window : windows) {
            const auto run = measure(window.executable, window.extra_env, config);
            if (!run) {
                fmt::print(stderr, "{} run {}: the page's first call never reached the core\n",
                           window.label, i);
                return 1;
            }
            fmt::print(
                "{} run {}: first page call after {:.0f} ms; {} processes: {:.1f} MiB "
                "resident, {:.1f} MiB proportional\n",
                window.label, i, run->first_call_ms, run->memory.processes,
                run->memory.total.rss_mib, run->memory.total.pss_mib);
            window.runs.push_back(*run);
        }
    }
    fmt::print("\nmedians over {} alternating runs\n", runs);
    for (const Window& window : windows) print_summary(window);
    for (std::size_t floor = 1; floor < windows.size(); ++floor) {
        const auto ratio = [&](double (*figure)(const Run&)) {
            return median_of(windows[0], figure) / median_of(windows[floor], figure);
        };
        fmt::print("application / {}: time {:.2f}x, resident {:.2f}x, proportional {:.2f}x\n",
                   windows[floor].label, ratio([](const Run& run) { return run.first_call_ms; }),
                   ratio([](const Run& run) { return run.memory.total.rss_mib; }),
                   ratio([](const Run& run) { return run.memory.total.pss_mib; }));
    }
    return 0;
}
