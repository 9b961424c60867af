/*
 * Runs the service inside the test process and offers the HTTP helpers that tests talk to it with.
 * RunningService binds to a free port, serves on its own thread and lets its constructor return
 * only after a request was answered, so a test can send at once. ServiceLog gathers lines under a
 * mutex and wakes the tests that wait for one.
 */
#include "cloud_local/service_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace taliro::cloud_local::testing {

// Built on the first call, and safely so when several threads call at once. If creation throws,
// the static stays unset and the next call tries again.
Recognizer& shared_recognizer() {
    static std::unique_ptr<Recognizer> recognizer = [] {
        auto created = Recognizer::create(TALIRO_POCKETSPHINX_MODEL_DIR, 2);
        if (!created) throw std::runtime_error(created.error());
        return std::move(*created);
    }();
    return *recognizer;
}

std::function<void(const std::string&)> ServiceLog::sink() {
    return [this](const std::string& line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        // Waiters may look for different texts, so each is woken to check for its own.
        m_added.notify_all();
    };
}

bool ServiceLog::wait_for(std::string_view text) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first sleep and over the whole list, so a line logged
    // before the call counts too.
    return m_added.wait_for(lock, std::chrono::minutes(2), [&] {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    });
}

// Returns a copy taken under the lock, so a test can walk it while the service goes on logging.
std::vector<std::string> ServiceLog::lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

RunningService::RunningService(ServiceSettings settings, Recognizer* recognizer)
    : m_recognizer(recognizer) {
    // As in the service's own main: a write to a client that has gone must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    // Replaces any scratch directory the caller set, so uploads land inside the temporary
    // directory.
    settings.scratch_dir = scratch_dir();
    std::filesystem::create_directories(settings.scratch_dir);
    auto ledger = Ledger::open(m_dir.path() / "ledger.sqlite3");
    if (!ledger) throw std::runtime_error(ledger.error());
    m_ledger = std::move(*ledger);
    // The service works on the ledger it is given here, so the ledger must be open first. Port 0
    // lets the system pick a free port.
    auto cloud = LocalCloud::bind(std::move(settings), *m_ledger, m_recognizer, 0);
    if (!cloud) throw std::runtime_error(cloud.error());
    m_cloud = std::move(*cloud);
    m_thread = std::thread([this] { m_cloud->serve(); });
    // Requests are only answered once the accept loop runs.
    for (int i = 0; i < 500; ++i) {
        // Any answer will do, even a 404: the result is false only when no response came. 500
        // tries with 10 ms pauses allow at least five seconds.
        if (client().Get("/health-probe")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the local service did not start serving");
}

// The thread sits in serve() until stop() ends it, so joining first would hang. The members then
// go in reverse order, the service before its ledger and the directory last.
RunningService::~RunningService() {
    m_cloud->stop();
    m_thread.join();
}

httplib::Client RunningService::client() const {
    httplib::Client client("127.0.0.1", m_cloud->port());
    client.set_read_timeout(std::chrono::seconds(120));
    return client;
}

std::string RunningService::register_account() const {
    auto result = client().Post("/api/register", "{}", "application/json");
    if (!result || result->status != 200) throw std::runtime_error("registration failed");
    return body_json(result)["litellm_key"].get<std::string>();
}

nlohmann::json RunningService::me(const std::string& key) const {
    auto result = client().Get("/api/me", bearer(key));
    if (!result || result->status != 200) throw std::runtime_error("GET /api/me failed");
    return body_json(result);
}

httplib::Headers bearer(const std::string& key) {
    return {{"Authorization", "Bearer " + key}};
}

nlohmann::json body_json(const httplib::Result& result) {
    if (!result) return nullptr;
    // With exceptions turned off, bad JSON yields a discarded value, which becomes null below.
    auto parsed = nlohmann::json::parse(result->body, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

httplib::MultipartFormDataItems audio_form(
    const std::string& audio, std::vector<std::pair<std::string, std::string>> fields) {
    httplib::MultipartFormDataItems items{{"file", audio, "audio.wav", "application/octet-stream"}};
    for (auto& [name, value] : fields) items.push_back({name, value, "", ""});
    return items;
}

}  // namespace taliro::cloud_local::testing
