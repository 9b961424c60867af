/*
 * Starts a real core inside a throwaway directory and lets tests call its commands and look at the
 * events it emitted. The public constructors differ only in the services they fill in; both
 * delegate to the private one, which adds the recording secret store and starts the core. Commands
 * go through the router in call(), and ok() and error() add the expected outcome and parse the
 * body. The event sink has its own mutex, so events may be emitted from one thread while another
 * waits.
 */
#include "support/test_core.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/audio.hpp"

namespace taliro::testing {

void RecordingEventSink::emit(std::string_view event, const OrderedJson& payload) {
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    m_emitted.notify_all();
}

std::optional<OrderedJson> RecordingEventSink::wait_for(std::string_view event) const {
    std::unique_lock lock(m_mutex);
    std::optional<OrderedJson> found;
    // The predicate is also checked before the first wait, so an event that came earlier is found
    // immediately.
    m_emitted.wait_for(lock, std::chrono::seconds(5), [&] {
        for (const auto& [name, payload] : m_events)
            if (name == event) {
                found = payload;
                break;
            }
        return found.has_value();
    });
    return found;
}

std::vector<std::pair<std::string, OrderedJson>> RecordingEventSink::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

TestCore::TestCore(StartMode mode, std::string cloud_api_base,
                   const std::function<void(const std::filesystem::path& temp_dir)>& before_start)
    : TestCore(mode, CoreServices{.cloud_api_base = std::move(cloud_api_base)}, before_start) {}

TestCore::TestCore(StartMode mode, std::unique_ptr<LocalCloudService> own_service)
    : TestCore(mode, CoreServices{.local_cloud_service = std::move(own_service)}, {}) {}

// The order of the members matters: m_root comes first because the paths are built from it, and
// m_core last so that it is destroyed before the sink, which it was given by reference, and before
// the directories.
TestCore::TestCore(StartMode mode, CoreServices services,
                   const std::function<void(const std::filesystem::path& temp_dir)>& before_start)
    : m_data_dir(m_root / "data" / "com.mervantis.taliro-companion"),
      m_temp_dir(private_temp_dir(m_root / "tmp")) {
    if (before_start) before_start(m_temp_dir);
    auto secrets = std::make_unique<RecordingSecretStore>();
    // The plain pointer has to be taken before ownership moves into the services.
    m_secrets = secrets.get();
    services.secrets = std::move(secrets);
    m_core = Core::start(AppPaths(m_data_dir, m_root / "tmp", m_root / "cache"), m_events, mode,
                         std::move(services));
    m_core->context().executable_dir = app_dir();
}

Settlement TestCore::call(std::string_view name, nlohmann::json args) {
    return m_core->router().call(name, std::move(args));
}

nlohmann::json TestCore::ok(std::string_view name, nlohmann::json args) {
    const auto settlement = call(name, std::move(args));
    EXPECT_EQ(settlement.outcome, Settlement::Outcome::Ok) << name << ": " << settlement.body;
    // EXPECT_EQ records a failure but carries on, so the body may not be JSON here. With
    // exceptions turned off, parse then answers a discarded value instead of throwing.
    return nlohmann::json::parse(settlement.body, nullptr, false);
}

nlohmann::json TestCore::error(std::string_view name, nlohmann::json args) {
    const auto settlement = call(name, std::move(args));
    EXPECT_EQ(settlement.outcome, Settlement::Outcome::Error) << name << ": " << settlement.body;
    return nlohmann::json::parse(settlement.body, nullptr, false);
}

nlohmann::json error_of(ErrorKind kind, std::string message) {
    return {{"type", error_kind_name(kind)}, {"message", std::move(message)}};
}

}  // namespace taliro::testing
