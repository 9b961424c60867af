#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace taliro::testing {

// The built taliro-cloud-local as a child process on a free port of 127.0.0.1, with its data in
// `data_dir` (made by the service when missing); stopped with SIGTERM when this goes away.
class LocalCloudProcess {
  public:
    LocalCloudProcess(const std::filesystem::path& executable,
                      const std::filesystem::path& data_dir);
    LocalCloudProcess(const LocalCloudProcess&) = delete;
    LocalCloudProcess& operator=(const LocalCloudProcess&) = delete;
    ~LocalCloudProcess();

    // "http://127.0.0.1:PORT", as the service announced it.
    const std::string& base_url() const { return m_base_url; }
    // The processor time the service has used so far, user and system together.
    double cpu_seconds() const;
    // Ends the service at once with SIGKILL, as a crash would.
    void kill();
    // Asks the service to stop with SIGTERM and waits until it has; false when it was still running
    // half a minute later and had to be killed.
    [[nodiscard]] bool terminate();

  private:
    pid_t m_pid = -1;
    std::string m_base_url;
};

// The port of "http://127.0.0.1:PORT".
int port_of(const std::string& base_url);

// Whether a local cloud service answers at `base_url`.
bool service_answers(const std::string& base_url);

// A chat request for a summary, as the application sends it.
inline constexpr const char* kSummaryChatBody =
    R"({"model":"m","max_tokens":100,"messages":[{"role":"system","content":"Summarise."},)"
    R"({"role":"user","content":"Summarise.\n\nTranscription:\nThe budget is due on Friday."}]})";

}  // namespace taliro::testing
