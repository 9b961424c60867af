// taliro-cloud-local: the cloud service's requests answered on this machine.

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "cloud_local/options.hpp"
#include "cloud_local/published_file.hpp"
#include "cloud_local/server.hpp"
#include "cloud_local/tokens.hpp"

using namespace taliro::cloud_local;

namespace {

// How long a stop waits for the requests under way.
constexpr std::chrono::seconds kStopGrace{3};

// Each speech decoder holds its own copy of the model, about 110 MiB, for the service's whole
// life. Four recognise ten minutes of speech in well under a minute; thirteen took 20 s against
// four's 47 s, but held 1.4 GiB.
constexpr unsigned kMaxDecoders = 4;

// The processors this process may run on, which a CPU set or taskset makes fewer than the
// machine's: more decoders than that only take turns on them, each with its memory.
unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int fail(const std::string& text) {
    std::fprintf(stderr, "taliro-cloud-local: %s\n", text.c_str());
    return 1;
}

// Removes uploads left by a run that was killed in the middle of a request.
std::error_code reset_scratch_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (error) return error;
    std::filesystem::create_directories(dir, error);
    if (!error)
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    return error;
}

// With no port asked for, the port of the previous run is taken again when it is free, so that a
// credential a page fetched before the restart still reaches the service; when it is taken, the
// application learns the new address from /api/me.
int preferred_port(const Options& options) {
    if (options.port != 0) return options.port;
    std::ifstream remembered(options.data_dir / "port");
    int port = 0;
    if (remembered >> port && port > 0 && port <= 65535) return port;
    return 0;
}

// Asks the service to stop, as SIGTERM would, once standard input ends: the application that
// started the service has gone, whether it exited, crashed or was killed.
void stop_when_stdin_closes() {
    std::thread([] {
        char buffer[256];
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    auto options =
        parse_options(std::vector<std::string>(argv + 1, argv + argc),
                      [](const char* name) -> std::optional<std::string> {
                          const char* value = std::getenv(name);
                          return value ? std::optional<std::string>(value) : std::nullopt;
                      });
    if (!options) return fail(options.error() + "\n" + usage());
    if (options->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    // The ledger names everyone's balance and payments: a directory made here is the owner's alone.
    std::error_code error;
    if (std::filesystem::create_directories(options->data_dir, error))
        std::filesystem::permissions(options->data_dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    if (error) return fail("cannot create " + options->data_dir.string() + ": " + error.message());
    if (auto scratch = reset_scratch_dir(options->settings.scratch_dir))
        return fail("cannot prepare " + options->settings.scratch_dir.string() + ": " +
                    scratch.message());

    auto ledger = Ledger::open(options->data_dir / "ledger.sqlite3");
    if (!ledger) return fail(ledger.error());

    const auto load_recognizer = [] {
        return Recognizer::create(TALIRO_POCKETSPHINX_MODEL_DIR,
                                  std::min(kMaxDecoders, usable_processors()));
    };
    // Loaded before serving when it serves from the start, so that a missing model is found
    // then; a service given a transcription upstream loads it only if switched to it.
    std::unique_ptr<Recognizer> recognizer;
    if (!options->settings.transcription_upstream) {
        auto created = load_recognizer();
        if (!created) return fail(created.error());
        recognizer = std::move(*created);
    }
    RecognizerSource recognizer_source(recognizer.get(), load_recognizer);
    if (options->control_file) {
        auto token = random_hex(32);
        if (!token) return fail(token.error());
        options->settings.control_token = std::move(*token);
    }

    // The signals are taken by a thread of their own, so that the service stops cleanly and
    // its ledger is closed.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A write to the output of an application that has gone must not end the service before it
    // closes its ledger.
    ::signal(SIGPIPE, SIG_IGN);
    if (options->until_stdin_closes) stop_when_stdin_closes();

    const int port = preferred_port(*options);
    auto cloud = LocalCloud::bind(options->settings, **ledger, recognizer_source, port);
    if (!cloud && options->port == 0 && port != 0)
        cloud = LocalCloud::bind(options->settings, **ledger, recognizer_source, 0);
    if (!cloud) return fail(cloud.error());
    std::ofstream(options->data_dir / "port") << (*cloud)->port() << "\n";
    // The control file comes first: a process that finds the address can then control it too.
    std::optional<PublishedFile> control_file, address_file;
    if (options->control_file) {
        auto published =
            PublishedFile::publish(*options->control_file, options->settings.control_token);
        if (!published) return fail(published.error());
        control_file.emplace(std::move(*published));
    }
    if (options->address_file) {
        auto published = PublishedFile::publish(*options->address_file, (*cloud)->base_url());
        if (!published) return fail(published.error());
        address_file.emplace(std::move(*published));
    }
    std::printf("listening on %s\n", (*cloud)->base_url().c_str());
    std::fflush(stdout);

    std::mutex mutex;
    std::condition_variable served;
    bool serving = true;
    std::thread waiter([&] {
        int signal_number = 0;
        sigwait(&stopping, &signal_number);
        (*cloud)->stop();
        // Requests under way (a recognition, an upload that trickles in) would keep the service
        // for minutes. The ledger stays sound when they are cut off: what they hold is released
        // at the next start, and nothing undelivered was charged.
        std::unique_lock lock(mutex);
        if (served.wait_for(lock, kStopGrace, [&] { return !serving; })) return;
        std::fputs("taliro-cloud-local: stopping without the requests still under way\n", stderr);
        address_file.reset();
        control_file.reset();
        std::_Exit(0);
    });
    (*cloud)->serve();
    {
        std::lock_guard lock(mutex);
        serving = false;
    }
    served.notify_one();
    // serve() also ends when listening fails; wake the waiter so it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
