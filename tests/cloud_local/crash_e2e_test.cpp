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

int port_of(const std::string& base_url) {
    return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

json get_me(const std::string& base_url, const std::string& key) {
    httplib::Client client(base_url);
    auto result = client.Get("/api/me", {{"Authorization", "Bearer " + key}});
    if (!result) return nullptr;
    return json::parse(result->body, nullptr, false);
}

// Speech long enough that its recognition takes many seconds.
std::filesystem::path long_speech(const taliro::testing::TempDir& dir) {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "The committee will review the budget for the new library next week. ";
    const auto audio = dir / "speech.wav";
    taliro::testing::generate_speech(audio, text, {"-ar", "16000", "-ac", "1"});
    return audio;
}

std::string register_account(const std::string& base_url) {
    httplib::Client client(base_url);
    auto registered = client.Post("/api/register", "{}", "application/json");
    if (!registered) throw std::runtime_error("registration failed");
    return json::parse(registered->body)["litellm_key"];
}

// A transcription under way on `service`: its answer has begun, so the audio is decoded, its
// cost held and its recognition running.
std::unique_ptr<taliro::testing::RawRequest> transcription_under_way(
    const taliro::testing::LocalCloudProcess& service, const std::string& key,
    const std::filesystem::path& audio) {
    auto request = std::make_unique<taliro::testing::RawRequest>(
        port_of(service.base_url()),
        taliro::testing::transcription_request(key, taliro::testing::read_bytes(audio)));
    EXPECT_EQ(request->status_line(), "HTTP/1.1 200 OK");
    return request;
}

TEST(LocalCloudCrashTest, AServiceKilledMidTranscriptionHasChargedNothingOnceRestarted) {
    taliro::testing::TempDir dir;
    const auto audio = long_speech(dir);
    const auto data = dir / "data";
    std::string key;
    {
        taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
        key = register_account(service.base_url());
        const auto request = transcription_under_way(service, key, audio);
        service.kill();
    }
    taliro::testing::LocalCloudProcess restarted(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
    const json me = get_me(restarted.base_url(), key);
    ASSERT_TRUE(me.is_object());
    EXPECT_EQ(me["balance_display_eur"], 5.0);
    EXPECT_EQ(me["spend_display_eur"], 0.0);
}

TEST(LocalCloudCrashTest, AStopRequestEndsTheServiceWithoutWaitingForWorkOrSlowClients) {
    taliro::testing::TempDir dir;
    const auto audio = long_speech(dir);
    const auto data = dir / "data";
    std::string key;
    {
        taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
        key = register_account(service.base_url());
        const auto transcription = transcription_under_way(service, key, audio);
        taliro::testing::RawRequest slow_upload(
            port_of(service.base_url()),
            "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                key +
                "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                "100000\r\n\r\n--b\r\n");
        // An upload that trickles in never runs into a read time-out.
        std::jthread trickle([&](std::stop_token stop) {
            while (!stop.stop_requested() && slow_upload.send("x"))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        service.terminate();
        // It ended before the recognition could finish and answer.
        EXPECT_EQ(transcription->rest().find("\"text\""), std::string::npos);
    }
    taliro::testing::LocalCloudProcess restarted(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
    EXPECT_EQ(get_me(restarted.base_url(), key)["balance_display_eur"], 5.0);
}

}  // namespace
}  // namespace taliro::cloud_local
