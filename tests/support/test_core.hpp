#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/core.hpp"
#include "support/recording_secret_store.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro::testing {

// Keeps every event it is given, for assertions.
class RecordingEventSink final : public EventSink {
  public:
    void emit(std::string_view event, const OrderedJson& payload) override;
    std::vector<std::pair<std::string, OrderedJson>> events() const;
    // The payload of the first event of that name, once it has come; nullopt after 5 s without.
    std::optional<OrderedJson> wait_for(std::string_view event) const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_emitted;
    std::vector<std::pair<std::string, OrderedJson>> m_events;
};

// A core whose application-data and temporary directories live in a fresh temporary directory
// (the temporary one is the private directory inside "<root>/tmp", already made),
// whose cloud credential lives in memory and whose cloud API is at `cloud_api_base`.
class TestCore {
  public:
    // `before_start` may fill the temporary directory before the core's start-up runs. The core
    // runs the application's ffmpeg beside the built executable.
    explicit TestCore(
        StartMode mode = StartMode::SingleCall, std::string cloud_api_base = kNoCloud,
        const std::function<void(const std::filesystem::path& temp_dir)>& before_start = {});
    // A core whose cloud API is the local service `own_service` finds or starts.
    TestCore(StartMode mode, std::unique_ptr<LocalCloudService> own_service);

    const std::filesystem::path& data_dir() const { return m_data_dir; }
    const std::filesystem::path& temp_dir() const { return m_temp_dir; }
    // The per-user cache directory, where the history index lives.
    std::filesystem::path cache_dir() const { return m_root / "cache"; }
    RecordingEventSink& events() { return m_events; }
    RecordingSecretStore& secrets() { return *m_secrets; }
    Core& core() { return *m_core; }

    // Calls a command through the router and waits for it.
    Settlement call(std::string_view name, nlohmann::json args = nlohmann::json::object());
    // The parsed result of a call that must succeed; fails the test otherwise.
    nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object());
    // The parsed error object of a call that must fail with a TaliroError.
    nlohmann::json error(std::string_view name, nlohmann::json args = nlohmann::json::object());

  private:
    TestCore(StartMode mode, CoreServices services,
             const std::function<void(const std::filesystem::path& temp_dir)>& before_start);

    TempDir m_root;
    std::filesystem::path m_data_dir;
    std::filesystem::path m_temp_dir;
    RecordingEventSink m_events;
    RecordingSecretStore* m_secrets;  // owned by the core
    std::unique_ptr<Core> m_core;
};

// A command's error as the router answers it.
nlohmann::json error_of(ErrorKind kind, std::string message);

}  // namespace taliro::testing
