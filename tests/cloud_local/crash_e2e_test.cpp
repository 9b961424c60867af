#include <gtest/gtest.h>
#include <httplib.h>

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

TEST(LocalCloudCrashTest, AServiceKilledMidTranscriptionHasChargedNothingOnceRestarted) {
    taliro::testing::TempDir dir;
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "The committee will review the budget for the new library next week. ";
    const auto audio = dir / "speech.wav";
    taliro::testing::generate_speech(audio, text, {"-ar", "16000", "-ac", "1"});
    const auto data = dir / "data";

    std::string key;
    {
        taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
        httplib::Client client(service.base_url());
        auto registered = client.Post("/api/register", "{}", "application/json");
        ASSERT_TRUE(registered);
        key = json::parse(registered->body)["litellm_key"];
        taliro::testing::RawRequest request(
            port_of(service.base_url()),
            taliro::testing::transcription_request(key, taliro::testing::read_bytes(audio)));
        // The answer has begun: the audio is decoded, its cost held, its recognition under way.
        ASSERT_EQ(request.status_line(), "HTTP/1.1 200 OK");
        service.kill();
    }
    taliro::testing::LocalCloudProcess restarted(TALIRO_CLOUD_LOCAL_EXECUTABLE, data);
    const json me = get_me(restarted.base_url(), key);
    ASSERT_TRUE(me.is_object());
    EXPECT_EQ(me["balance_display_eur"], 5.0);
    EXPECT_EQ(me["spend_display_eur"], 0.0);
}

}  // namespace
}  // namespace taliro::cloud_local
