#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

struct LocalCloudServiceOptions {
    // The service's program: taliro-cloud-local beside the application's executable.
    std::filesystem::path program;
    // The ffmpeg the service runs: the application's own, beside its executable.
    std::filesystem::path ffmpeg;
    // Holds the running service's address file and the lock around starting one; the reason
    // when there is no such directory.
    tl::expected<std::filesystem::path, std::string> runtime_dir;
    // How long a starting service may take to say it serves (it loads a speech model first).
    std::chrono::milliseconds ready_limit = std::chrono::minutes(3);
};

// The local cloud service this application talks to: the one some process of the user already
// runs (named in the address file and answering), or else one this process starts, under a lock
// so that two processes never start two services on one ledger. A started service reads its
// standard input from a pipe whose other end only this process holds, so it stops when this
// process ends, however it ends; it is also stopped when this object goes.
class LocalCloudService {
  public:
    explicit LocalCloudService(LocalCloudServiceOptions options) : m_options(std::move(options)) {}
    LocalCloudService(const LocalCloudService&) = delete;
    LocalCloudService& operator=(const LocalCloudService&) = delete;
    ~LocalCloudService();

    // The base URL of a running service, starting one when none answers; waits while a service
    // starts, whether this process or another one starts it. A service that has not had the
    // upstreams set below is given them first. Thread-safe.
    tl::expected<std::string, std::string> base_url();

    // Sets where the service sends its model work: `control_body` is the body of its
    // POST /control/upstreams, keys included. It goes to the running service now (one is started
    // when none answers) and to every other service this process uses later, so that one
    // restarted meanwhile never falls back to its built-in engines unnoticed. Thread-safe.
    tl::expected<void, std::string> set_upstreams(std::string control_body);

    // The file in `runtime_dir` holding the running service's control token.
    static std::filesystem::path control_file_in(const std::filesystem::path& runtime_dir);

    // The file in `runtime_dir` where a running service's address is kept.
    static std::filesystem::path address_file_in(const std::filesystem::path& runtime_dir);

  private:
    struct Started {
        pid_t pid = -1;
        int lifeline = -1;  // the write end of the service's standard input
        std::string base_url;
    };

    tl::expected<Started, std::string> start() const;
    tl::expected<std::string, std::string> running_base_url();
    // Sends the upstreams to the service at `base_url` unless it has had them already.
    tl::expected<void, std::string> give_upstreams(const std::string& base_url);
    bool started_is_running();
    void stop_started();

    LocalCloudServiceOptions m_options;
    std::mutex m_mutex;
    std::optional<Started> m_started;
    std::optional<std::string> m_upstreams;
    // The run of the service that has had m_upstreams, by its control token.
    std::optional<std::string> m_upstreams_given_to;
};

}  // namespace taliro
