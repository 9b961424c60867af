#pragma once

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_local/ledger.hpp"
#include "cloud_local/recognizer.hpp"
#include "cloud_local/recognizer_source.hpp"
#include "cloud_local/server.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local::testing {

// The PocketSphinx recogniser, loaded once for all tests that need real recognition.
Recognizer& shared_recognizer();

// The service's log lines, kept for a test to wait for. It must outlive the service it serves.
class ServiceLog {
  public:
    std::function<void(const std::string&)> sink();
    // Waits for a line holding `text`; false when none came within two minutes.
    bool wait_for(std::string_view text);
    std::vector<std::string> lines();

  private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_lines;
};

// The service on 127.0.0.1 at a free port, with a ledger of its own, served on a thread.
class RunningService {
  public:
    explicit RunningService(ServiceSettings settings = {}, Recognizer* recognizer = nullptr);
    ~RunningService();

    httplib::Client client() const;
    const std::string& base_url() const { return m_cloud->base_url(); }
    int port() const { return m_cloud->port(); }
    const std::filesystem::path& data_dir() const { return m_dir.path(); }
    std::filesystem::path scratch_dir() const { return m_dir.path() / "uploads"; }

    // POST /api/register; the new account's key.
    std::string register_account() const;
    // GET /api/me with the key, as JSON.
    nlohmann::json me(const std::string& key) const;

  private:
    taliro::testing::TempDir m_dir;
    RecognizerSource m_recognizer;
    std::unique_ptr<Ledger> m_ledger;
    std::unique_ptr<LocalCloud> m_cloud;
    std::thread m_thread;
};

httplib::Headers bearer(const std::string& key);

// The parsed body of an answer, or a JSON null when it is not JSON.
nlohmann::json body_json(const httplib::Result& result);

// A multipart upload of `audio` under the part "file" and the given text fields.
httplib::MultipartFormDataItems audio_form(const std::string& audio,
                                           std::vector<std::pair<std::string, std::string>> fields);

}  // namespace taliro::cloud_local::testing
