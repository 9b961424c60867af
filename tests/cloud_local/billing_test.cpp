#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloud_local/service_fixture.hpp"
#include "cloud_local/tariff.hpp"
#include "support/audio.hpp"
#include "support/local_cloud_process.hpp"
#include "support/raw_request.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using testing::audio_form;
using testing::bearer;
using testing::body_json;
using testing::RunningService;

TEST(BillingTest, AClientThatGivesUpMidTranscriptionPaysNothingAndOneThatWaitsPays) {
    taliro::testing::TempDir dir;
    taliro::testing::generate_long_speech(dir / "long.wav");
    const std::string long_audio = taliro::testing::read_bytes(dir / "long.wav");
    testing::ServiceLog log;
    RunningService service(ServiceSettings{.log_line = log.sink()}, &testing::shared_recognizer());
    const std::string key = service.register_account();

    {
        taliro::testing::RawRequest request(
            service.port(), taliro::testing::transcription_request(key, long_audio));
        // The answer has begun, so the audio has been decoded and its cost held.
        EXPECT_EQ(request.status_line(), "HTTP/1.1 200 OK");
        request.close();
    }
    // The service has finished with the request once it has logged it.
    ASSERT_TRUE(log.wait_for("POST /v1/audio/transcriptions 499"))
        << ::testing::PrintToString(log.lines());
    json me = service.me(key);
    EXPECT_EQ(me["balance_display_eur"], 5.0);
    EXPECT_EQ(me["spend_display_eur"], 0.0);
    EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty());

    const auto short_audio = dir / "short.wav";
    taliro::testing::generate_speech(short_audio, "The budget is due on Friday.",
                                     {"-ar", "16000", "-ac", "1"});
    auto answered = service.client().Post(
        "/v1/audio/transcriptions", bearer(key),
        audio_form(taliro::testing::read_bytes(short_audio), {{"model", "transcribing"}}));
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->status, 200) << answered->body;
    const json transcript = body_json(answered);
    EXPECT_FALSE(transcript["text"].get<std::string>().empty()) << answered->body;
    ASSERT_TRUE(log.wait_for("POST /v1/audio/transcriptions 200"));
    EXPECT_NEAR(service.me(key)["spend_display_eur"].get<double>(),
                to_euros(transcription_cost(transcript["duration"].get<double>())), 1e-6);
}

struct Served {
    int chats = 0;
    Micros spent = 0;
    double balance = 0;
};

// Sends `count` chats one after another or all at once on a new account holding `credit`.
Served chats_on(Micros credit, int count, bool at_once) {
    RunningService service(ServiceSettings{.starting_credit = credit});
    const std::string key = service.register_account();
    std::atomic<int> served{0};
    const auto chat = [&] {
        auto result = service.client().Post("/v1/chat/completions", bearer(key),
                                            taliro::testing::kSummaryChatBody, "application/json");
        ASSERT_TRUE(result);
        if (result->status == 200) {
            ++served;
        } else {
            EXPECT_EQ(result->status, 402) << result->body;
        }
    };
    if (at_once) {
        std::vector<std::jthread> clients;
        for (int i = 0; i < count; ++i) clients.emplace_back(chat);
    } else {
        for (int i = 0; i < count; ++i) chat();
    }
    const json me = service.me(key);
    return {served,
            static_cast<Micros>(me["spend_display_eur"].get<double>() * kMicrosPerEuro + 0.5),
            me["balance_display_eur"].get<double>()};
}

TEST(BillingTest, ConcurrentChatsOnANearlyEmptyAccountAreServedNoMoreThanSerialOnes) {
    // What one chat costs, and what it holds while it runs: the prompt and the 100 tokens of
    // answer it asks for at most, about four characters each.
    RunningService probe;
    const std::string key = probe.register_account();
    const json usage = body_json(probe.client().Post("/v1/chat/completions", bearer(key),
                                                     taliro::testing::kSummaryChatBody,
                                                     "application/json"))["usage"];
    const std::size_t prompt = usage["prompt_characters"];
    const Micros cost = chat_cost(prompt + usage["completion_characters"].get<std::size_t>());
    const Micros held = chat_cost(prompt + 100 * 4);

    struct Case {
        std::string name;
        Micros credit;
        int served;
    };
    for (const Case& c :
         {Case{"a hundred micro-euros", 100, 0}, Case{"just one chat's hold", held, 1},
          Case{"a little less", held - 1, 0}}) {
        const Served serial = chats_on(c.credit, 8, false);
        const Served concurrent = chats_on(c.credit, 8, true);
        EXPECT_EQ(serial.chats, c.served) << c.name;
        EXPECT_EQ(concurrent.chats, c.served) << c.name;
        for (const Served& run : {serial, concurrent}) {
            EXPECT_EQ(run.spent, run.chats * cost) << c.name;
            EXPECT_GE(run.balance, 0.0) << c.name;
        }
    }
}

}  // namespace
}  // namespace taliro::cloud_local
