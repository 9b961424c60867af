// Transcribes a generated recording with transcribe_audio in 24 MB chunks against a stand-in
// cloud that answers at once, and reports the total time and the core's peak memory against the
// size of one chunk. The stand-in runs in a child process of its own, so that the request bodies
// it keeps are not counted as the core's memory. Then it transcribes real read English speech
// (Debian's pocketsphinx-testdata) through the same command against the local cloud service, whole
// and cut into parts, and reports the time per minute of audio and the word error rate of each.
// Run it with bench/transcription_upload/run [MINUTES].

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <httplib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/core.hpp"
#include "platform/child_process.hpp"
#include "support/local_cloud_process.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/word_error_rate.hpp"

namespace fs = std::filesystem;
using namespace taliro;

namespace {

// The upload size limit the page uses by default, in MB.
constexpr double kLimitMb = 24;
constexpr double kMb = 1024.0 * 1024.0;
const fs::path kAppDir = TALIRO_APP_DIR;

// A line of text through a pipe between the two processes.
void write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("pipe write failed");
}

std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// The stand-in cloud in a child process: it sends its base URL, serves until the parent closes
// the control pipe, then sends "<uploads> <largest body in bytes>".
struct StandInProcess {
    pid_t pid = -1;
    int control = -1;
    int results = -1;
    std::string base_url;

    static StandInProcess start() {
        int control_pipe[2];
        int result_pipe[2];
        if (::pipe(control_pipe) != 0 || ::pipe(result_pipe) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(control_pipe[1]);
            ::close(result_pipe[0]);
            {
                testing::StandInCloud cloud;
                cloud.route("POST", "/v1/audio/transcriptions",
                            {.body = R"({"text":"Hallo.","segments":[{"start":0.5,"end":290.0,)"
                                     R"("speaker_id":"s1","text":"Hallo."}]})"});
                write_line(result_pipe[1], cloud.base_url());
                char c = 0;
                while (::read(control_pipe[0], &c, 1) > 0) {
                }
                std::size_t largest = 0;
                const auto requests = cloud.requests();
                for (const auto& request : requests)
                    largest = std::max(largest, request.body.size());
                write_line(result_pipe[1], fmt::format("{} {}", requests.size(), largest));
            }
            ::_exit(0);
        }
        ::close(control_pipe[0]);
        ::close(result_pipe[1]);
        StandInProcess process{pid, control_pipe[1], result_pipe[0], {}};
        process.base_url = read_line(process.results);
        return process;
    }

    // Stops the server and returns its "<uploads> <largest body>" line.
    std::string finish() {
        ::close(control);
        std::string line = read_line(results);
        ::close(results);
        ::waitpid(pid, nullptr, 0);
        return line;
    }
};

// A memory figure of this process from /proc/self/status, in MiB.
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Sets the peak resident size back to the current one, so VmHWM then covers what follows only.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

class CountingEventSink final : public EventSink {
  public:
    void emit(std::string_view, const OrderedJson&) override { ++m_count; }
    int count() const { return m_count; }

  private:
    std::atomic<int> m_count{0};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Real speech through transcribe_audio and the local cloud service's PocketSphinx engine.
void local_service_figures(const fs::path& dir) {
    const auto recordings = testing::debian_speech_recordings();
    if (recordings.files.empty()) {
        std::printf("local service: skipped (install the Debian package pocketsphinx-testdata)\n");
        return;
    }
    // The five recordings twice over with short pauses: close to a minute of speech.
    constexpr int kRounds = 2;
    const auto speech = dir / "speech.wav";
    testing::join_recordings(recordings, 0.5, kRounds, speech.string());
    std::vector<std::string> reference;
    for (int round = 0; round < kRounds; ++round)
        reference.insert(reference.end(), recordings.words.begin(), recordings.words.end());
    const double audio_seconds = kRounds * (recordings.seconds + 0.5 * recordings.files.size());

    testing::LocalCloudProcess service(kAppDir / "taliro-cloud-local", dir / "local-service");
    httplib::Client client(service.base_url());
    const auto registered = client.Post("/api/register", "{}", "application/json");
    if (!registered || registered->status != 200)
        throw std::runtime_error("the local service did not register an account");
    const std::string key = nlohmann::json::parse(registered->body)["litellm_key"];

    CountingEventSink events;
    auto core = Core::start(AppPaths(dir / "local-data", dir), events, StartMode::SingleCall,
                            {.secrets = make_memory_secret_store()});
    core->context().executable_dir = kAppDir;
    const double speech_mb = static_cast<double>(fs::file_size(speech)) / kMb;
    // Once whole, as the page sends a recording below its limit, and once cut into parts of a
    // quarter of its size, as a long recording is sent: the cuts fall inside words.
    for (const double limit_mb : {kLimitMb, speech_mb / 4}) {
        const nlohmann::json args = {{"provider", "taliro-cloud"},
                                     {"model", "transcribing"},
                                     {"apiKey", key},
                                     {"filePath", speech.string()},
                                     {"maxFileSizeMb", limit_mb},
                                     {"endpoint", service.base_url() + "/v1"},
                                     {"language", "en"}};
        const int events_before = events.count();
        const double cpu_before = service.cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const auto settlement = core->router().call("transcribe_audio", args);
        const double seconds = seconds_since(start);
        const double cpu = service.cpu_seconds() - cpu_before;
        if (settlement.outcome != Settlement::Outcome::Ok)
            throw std::runtime_error("local transcription failed: " + settlement.body);
        const std::string text = nlohmann::json::parse(settlement.body)["text"];
        // A cut recording reports its progress once before the first part and once after each.
        const int parts = std::max(1, events.count() - events_before - 1);

        std::printf(
            "local service, limit %.2f MB for a %.2f MB recording -> %d upload(s): %.1f s of read "
            "English speech transcribed in %.2f s (%.1f s of processor time in the service)\n",
            limit_mb, speech_mb, parts, audio_seconds, seconds, cpu);
        std::printf("  time per minute of audio %.1f s wall, %.1f s processor\n",
                    seconds * 60 / audio_seconds, cpu * 60 / audio_seconds);
        std::printf("  word error rate %.1f %% over %zu reference words\n",
                    100 * testing::word_error_rate(reference, testing::words_of(text)),
                    reference.size());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    const int minutes = argc > 1 ? std::stoi(argv[1]) : 60;
    // Before any thread exists: the stand-in forks away from a process with one thread only.
    StandInProcess cloud = StandInProcess::start();
    testing::TempDir dir;
    const auto input = dir.path() / "meeting.m4a";

    std::printf("generating a %d-minute AAC recording...\n", minutes);
    std::fflush(stdout);
    const auto generated = run_process(
        {.argv = {(kAppDir / "ffmpeg").string(), "-v", "error", "-f", "lavfi", "-i",
                  fmt::format("anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration={}",
                              minutes * 60),
                  "-c:a", "aac", "-b:a", "64k", "-y", input.string()}});
    if (!generated || !generated->succeeded()) throw std::runtime_error("cannot generate audio");

    CountingEventSink events;
    auto core = Core::start(AppPaths(dir.path() / "data", dir.path()), events,
                            StartMode::SingleCall, {.secrets = make_memory_secret_store()});
    core->context().executable_dir = kAppDir;
    const nlohmann::json args = {{"provider", "taliro-cloud"}, {"model", "transcribing"},
                                 {"apiKey", "sk-bench"},       {"filePath", input.string()},
                                 {"maxFileSizeMb", kLimitMb},  {"endpoint", cloud.base_url + "/v1"},
                                 {"language", nullptr}};

    const double rss_before = status_mib("VmRSS");
    reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    const auto settlement = core->router().call("transcribe_audio", args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = status_mib("VmHWM");
    core.reset();

    const std::string received = cloud.finish();
    std::size_t uploads = 0;
    double largest_bytes = 0;
    std::sscanf(received.c_str(), "%zu %lf", &uploads, &largest_bytes);
    if (settlement.outcome != Settlement::Outcome::Ok)
        throw std::runtime_error("transcription failed: " + settlement.body);

    const double chunk_mib = largest_bytes / kMb;
    std::printf("input: %d min AAC, %.1f MiB; limit %.0f MB -> %zu uploads, %d progress events\n",
                minutes, static_cast<double>(fs::file_size(input)) / kMb, kLimitMb, uploads,
                events.count());
    std::printf("total time of transcribe_audio: %.2f s\n", seconds);
    std::printf("largest upload (one chunk with its form): %.1f MiB\n", chunk_mib);
    std::printf("core memory: resident before %.1f MiB, peak during the call %.1f MiB\n",
                rss_before, peak);
    std::printf("peak growth over the resident size: %.1f MiB = %.1f %% of one chunk\n",
                peak - rss_before, 100 * (peak - rss_before) / chunk_mib);
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path() != input && entry.path().filename() != "data") ++leftovers;
    std::printf("working files left beside the input: %zu\n", leftovers);

    local_service_figures(dir.path());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
}
