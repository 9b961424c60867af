#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/audio.hpp"
#include "support/local_cloud_process.hpp"
#include "support/raw_request.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

json get_me(const std::string& base_url, const std::string& key) {
    httplib::Client client(base_url);
    auto result = client.Get("/api/me", {{"Authorization", "Bearer " + key}});
    if (!result) return nullptr;
    return json::parse(result->body, nullptr, false);
}

std::string register_account(const std::string& base_url) {
    httplib::Client client(base_url);
    auto registered = client.Post("/api/register", "{}", "application/json");
    if (!registered) throw std::runtime_error("registration failed");
    return json::parse(registered->body)["litellm_key"];
}

// Starts a service on `data`, registers, begins a long transcription and, once its answer has
// begun (the audio decoded, its cost held, its recognition running), ends the service with `end`.
// Then starts the service again on the same ledger and answers the account as it finds it.
template <typename End>
json account_after(End end) {
    taliro::testing::TempDir dir;
    const auto audio = dir / "speech.wav";
    taliro::testing::generate_long_speech(audio);
    const auto data = dir / "data";
    std::string key;
    {
        taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
        key = register_account(service.base_url());
        taliro::testing::RawRequest transcription(
            taliro::testing::port_of(service.base_url()),
            taliro::testing::transcription_request(key, taliro::testing::read_bytes(audio)));
        EXPECT_EQ(transcription.status_line(), "HTTP/1.1 200 OK");
        end(service, key, transcription);
    }
    taliro::testing::LocalCloudProcess restarted(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
    return get_me(restarted.base_url(), key);
}

TEST(LocalCloudCrashTest, AServiceKilledMidTranscriptionHasChargedNothingOnceRestarted) {
    const json me =
        account_after([](taliro::testing::LocalCloudProcess& service, const std::string&,
                         taliro::testing::RawRequest&) { service.kill(); });
    ASSERT_TRUE(me.is_object());
    EXPECT_EQ(me["balance_display_eur"], 5.0);
    EXPECT_EQ(me["spend_display_eur"], 0.0);
}

TEST(LocalCloudCrashTest, AStopRequestEndsTheServiceWithoutWaitingForWorkOrSlowClients) {
    const json me =
        account_after([](taliro::testing::LocalCloudProcess& service, const std::string& key,
                         taliro::testing::RawRequest& transcription) {
            taliro::testing::RawRequest slow_upload(taliro::testing::port_of(service.base_url()),
                                                    taliro::testing::slow_upload_start(key));
            // An upload that trickles in never runs into a read time-out.
            std::jthread trickle([&](const std::stop_token& stop) {
                while (!stop.stop_requested() && slow_upload.send("x"))
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
            });
            EXPECT_TRUE(service.terminate())
                << "the service was still running half a minute after its stop request";
            // It ended before the recognition could finish and answer.
            EXPECT_EQ(transcription.rest().find("\"text\""), std::string::npos);
        });
    EXPECT_EQ(me["balance_display_eur"], 5.0);
}

}  // namespace
}  // namespace taliro::cloud_local
