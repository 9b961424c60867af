// Starts the application window and a bare web view window in turn, each painted both ways, again
// and again, and reports how soon each page reaches its core and how much memory each process
// tree holds, process by process, against the goals. The page's first call is load_app_config,
// which opens config.json (the bare window's one call opens it too): an inotify watch on that file
// marks the moment the call arrived. The application also names each call it gets on standard
// error (TALIRO_TRACE_CALLS): its first call after the main page has painted, with the Record
// button enabled, is system_audio_support, which marks the Record button shown.
#include <fcntl.h>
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
    // Only for the application.
    std::optional<double> record_shown_ms;
    Memory memory;
    // The machine's load average over the last minute as the run ended.
    double load = 0;
};

// The call the main page makes once it has painted with the Record button enabled.
constexpr std::string_view kRecordShownCall = "[taliro-companion] call system_audio_support";

double load_average() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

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

// The moments a start reached: config.json opened and, when traced, the Record button shown.
struct Marks {
    std::optional<Clock::time_point> first_call;
    std::optional<Clock::time_point> record_shown;
};

// Lines of the traced standard error read so far, and whether one is the Record button's call.
struct TraceReader {
    int fd = -1;
    std::string pending;

    bool read_shows_record() {
        char buffer[4096];
        bool shown = false;
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                shown = shown || std::string_view(pending).substr(0, end) == kRecordShownCall;
                pending.erase(0, end + 1);
            }
        }
        return shown;
    }
};

// Waits until config.json is opened and, with a trace, until the Record button shows; whatever is
// missing at the deadline stays empty.
Marks wait_for_marks(int inotify_fd, TraceReader* trace, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    Marks marks;
    while (Clock::now() < deadline &&
           (!marks.first_call || (trace != nullptr && !marks.record_shown))) {
        pollfd pollers[2] = {{inotify_fd, POLLIN, 0}, {trace ? trace->fd : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(pollers, 2, static_cast<int>(left.count())) <= 0) continue;
        const auto now = Clock::now();
        if ((pollers[0].revents & POLLIN) != 0) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(inotify_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0 && !marks.first_call) marks.first_call = now;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (trace != nullptr && (pollers[1].revents & (POLLIN | POLLHUP)) != 0 &&
            trace->read_shows_record() && !marks.record_shown)
            marks.record_shown = now;
    }
    return marks;
}

struct Window {
    std::string label;
    std::string executable;
    std::vector<std::string> extra_env;
    // The application names its calls; the bare window has none to name.
    bool traced = false;
    std::vector<Run> runs;
};

std::optional<Run> measure(const Window& window, const fs::path& config) {
    const int inotify_fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(inotify_fd, config.c_str(), IN_OPEN);
    int trace_pipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (window.traced) {
        if (pipe2(trace_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
        posix_spawn_file_actions_adddup2(&actions, trace_pipe[1], STDERR_FILENO);
    }

    const auto started = Clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(window.executable.c_str()), nullptr};
    std::vector<char*> env;
    for (char** variable = environ; *variable != nullptr; ++variable) env.push_back(*variable);
    for (const std::string& variable : window.extra_env)
        env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid, window.executable.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (trace_pipe[1] != -1) close(trace_pipe[1]);
    TraceReader trace{trace_pipe[0], {}};
    std::optional<Run> run;
    if (spawned == 0) {
        const Marks marks =
            wait_for_marks(inotify_fd, window.traced ? &trace : nullptr, std::chrono::seconds(60));
        const auto since_start = [&](Clock::time_point moment) {
            return std::chrono::duration<double, std::milli>(moment - started).count();
        };
        if (marks.first_call && (!window.traced || marks.record_shown)) {
            // Let the page finish rendering its answers before the memory is read.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            run = Run{
                since_start(*marks.first_call),
                marks.record_shown ? std::optional(since_start(*marks.record_shown)) : std::nullopt,
                tree_memory(pid), load_average()};
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(inotify_fd);
    if (trace_pipe[0] != -1) close(trace_pipe[0]);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double median_of(const Window& window, double (*figure)(const Run&)) {
    std::vector<double> values;
    for (const Run& run : window.runs) values.push_back(figure(run));
    return median(values);
}

double first_call(const Run& run) {
    return run.first_call_ms;
}
double record_shown(const Run& run) {
    return run.record_shown_ms.value_or(0);
}
double resident(const Run& run) {
    return run.memory.total.rss_mib;
}
double proportional(const Run& run) {
    return run.memory.total.pss_mib;
}

std::string load_range(const Window& window) {
    const auto [low, high] =
        std::minmax_element(window.runs.begin(), window.runs.end(),
                            [](const Run& a, const Run& b) { return a.load < b.load; });
    return fmt::format("load {:.1f}-{:.1f}", low->load, high->load);
}

void print_summary(const Window& window) {
    fmt::print("{}: first page call after {:.0f} ms", window.label, median_of(window, first_call));
    if (window.traced)
        fmt::print(", Record button shown after {:.0f} ms", median_of(window, record_shown));
    fmt::print("; process tree {:.1f} MiB resident, {:.1f} MiB proportional ({})\n",
               median_of(window, resident), median_of(window, proportional), load_range(window));
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> by_process;
    for (const Run& run : window.runs)
        for (const auto& [name, footprint] : run.memory.by_process) {
            by_process[name].first.push_back(footprint.rss_mib);
            by_process[name].second.push_back(footprint.pss_mib);
        }
    for (const auto& [name, figures] : by_process)
        fmt::print("  {:<22} {:7.1f} MiB resident {:7.1f} MiB proportional\n", name,
                   median(figures.first), median(figures.second));
}

std::string against(double ratio, double goal) {
    return fmt::format("{:.2f}x (goal <= {:.2f}x: {})", ratio, goal,
                       ratio <= goal ? "met" : "NOT MET");
}

// The application painted one way against the bare window painted the same way (time) and the
// bare window with WebKit's default painting (memory).
void print_goals(const Window& application, const Window& same_painting,
                 const Window& default_painting) {
    const double bare_first_call = median_of(same_painting, first_call);
    fmt::print("{}:\n  first page call {} against the {}\n", application.label,
               against(median_of(application, first_call) / bare_first_call, 1.05),
               same_painting.label);
    fmt::print("  Record button shown {} against the {}'s first call\n",
               against(median_of(application, record_shown) / bare_first_call, 1.3),
               same_painting.label);
    fmt::print(
        "  resident {}, proportional {} against the {}\n",
        against(median_of(application, resident) / median_of(default_painting, resident), 1.1),
        against(median_of(application, proportional) / median_of(default_painting, proportional),
                1.1),
        default_painting.label);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(
            stderr,
            "usage: taliro_startup_bench APPLICATION BARE_WINDOW [RUNS [OLDER_APPLICATION]]\n");
        return 2;
    }
    // WebKit paints through OpenGL unless WEBKIT_SKIA_ENABLE_CPU_RENDERING is 1; the application
    // leaves a value it is given alone, so both are measured painted both ways.
    const std::string on_processor = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1";
    const std::string through_opengl = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=0";
    const std::string traced = "TALIRO_TRACE_CALLS=1";
    std::vector<Window> windows{
        {"application, painted through OpenGL", argv[1], {through_opengl, traced}, true, {}},
        {"application, painted on the processor", argv[1], {on_processor, traced}, true, {}},
        {"bare window, painted through OpenGL", argv[2], {through_opengl}, false, {}},
        {"bare window, painted on the processor", argv[2], {on_processor}, false, {}}};
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    // An older build, for a before and after in the same alternating runs; it may not name its
    // calls, so only its first call is timed.
    if (argc > 4 && *argv[4] != '\0')
        windows.push_back(
            {"older application, painted on the processor", argv[4], {on_processor}, false, {}});

    // The application's files live in this run's own directories (set by the display wrapper).
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home == nullptr) {
        fmt::print(stderr, "XDG_DATA_HOME must point at a scratch directory\n");
        return 2;
    }
    const fs::path config = fs::path(data_home) / "com.mervantis.taliro-companion" / "config.json";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "{}";

    // Alternating keeps all windows under the same load on a shared machine.
    for (int i = 1; i <= runs; ++i) {
        for (Window& window : windows) {
            const auto run = measure(window, config);
            if (!run) {
                fmt::print(stderr, "{} run {}: the page's first call never reached the core\n",
                           window.label, i);
                return 1;
            }
            fmt::print("{} run {}: first page call after {:.0f} ms", window.label, i,
                       run->first_call_ms);
            if (run->record_shown_ms)
                fmt::print(", Record button shown after {:.0f} ms", *run->record_shown_ms);
            fmt::print(
                "; {} processes: {:.1f} MiB resident, {:.1f} MiB proportional (load {:.1f})\n",
                run->memory.processes, run->memory.total.rss_mib, run->memory.total.pss_mib,
                run->load);
            window.runs.push_back(*run);
        }
    }
    fmt::print("\nmedians over {} alternating runs\n", runs);
    for (const Window& window : windows) print_summary(window);
    fmt::print("\nagainst the goals\n");
    print_goals(windows[0], windows[2], windows[2]);
    print_goals(windows[1], windows[3], windows[2]);
    return 0;
}
