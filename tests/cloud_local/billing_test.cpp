#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "cloud_local/service_fixture.hpp"
#include "cloud_local/tariff.hpp"
#include "support/audio.hpp"
#include "support/local_cloud_process.hpp"
#include "support/raw_request.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using taliro::testing::StandInCloud;
using testing::audio_form;
using testing::bearer;
using testing::body_json;
using testing::RunningService;

// Characters, as the tariff counts them: every byte that does not continue a UTF-8 sequence.
std::size_t characters_of(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// What the account has been charged, in micro-euros: one for each character of a chat.
Micros spent(const RunningService& service, const std::string& key) {
    return static_cast<Micros>(service.me(key)["spend_display_eur"].get<double>() * kMicrosPerEuro +
                               0.5);
}

// Waits until nothing of the account is held any more, as after its last request has ended.
bool nothing_held(const RunningService& service, const std::string& key) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        const json me = service.me(key);
        if (std::abs(me["balance_display_eur"].get<double>() +
                     me["spend_display_eur"].get<double>() - me["max_display_eur"].get<double>()) <
            1e-9)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string raw_chat_request(const std::string& key, const std::string& body) {
    return "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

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

// Dutch text takes more bytes than characters; a chat is charged for its characters, asked of
// the local summary or of an upstream, whole or streamed.
TEST(BillingTest, ChatsAreChargedForCharactersNotBytes) {
    const std::string system = "Vat kort samen.";
    const std::string user = "Één reünie in café Zürich: we bespraken de begroting.";
    const std::size_t prompt = 15 + 53;
    ASSERT_EQ(characters_of(system) + characters_of(user), prompt);
    ASSERT_EQ(system.size() + user.size(), prompt + 5);
    const json request = {
        {"model", "m"},
        {"max_tokens", 100},
        {"messages",
         {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}}}};
    json streamed = request;
    streamed["stream"] = true;

    // The upstream's answer: 52 characters in 55 bytes, in two pieces when streamed.
    const std::string answer = "Het café is gesloten; de reünie gaat door in Zürich.";
    const auto delta = [](const std::string& content) {
        return "data: " +
               json{{"id", "up-1"},
                    {"object", "chat.completion.chunk"},
                    {"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}}
                   .dump() +
               "\n\n";
    };
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions",
                   {{.body = json{{"choices", {{{"message", {{"content", answer}}}}}}}.dump()},
                    {.content_type = "text/event-stream",
                     .body = delta("Het café is gesloten; ") +
                             delta("de reünie gaat door in Zürich.") + "data: [DONE]\n\n"}});

    const struct {
        std::string name;
        bool through_upstream;
        json body;
    } cases[] = {{"local summary", false, request},
                 {"local summary, streamed", false, streamed},
                 {"upstream", true, request},
                 {"upstream, streamed", true, streamed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSettings settings;
        if (c.through_upstream)
            settings.chat_upstream = Upstream{upstream.base_url() + "/v1", {}, {}};
        RunningService service(settings);
        const std::string key = service.register_account();
        auto result = service.client().Post("/v1/chat/completions", bearer(key), c.body.dump(),
                                            "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        std::string content;
        if (c.body.contains("stream")) {
            for (std::size_t at = 0; (at = result->body.find("data: {", at)) != std::string::npos;
                 ++at) {
                const auto chunk = json::parse(
                    result->body.substr(at + 6, result->body.find("\n\n", at) - at - 6));
                for (const auto& choice : chunk["choices"])
                    content += choice["delta"].value("content", "");
            }
        } else {
            content = body_json(result)["choices"][0]["message"]["content"];
        }
        if (c.through_upstream) EXPECT_EQ(content, answer);
        EXPECT_NE(content.size(), characters_of(content)) << "the answer has no accents";
        EXPECT_EQ(spent(service, key), static_cast<Micros>(prompt + characters_of(content)));
    }
}

// The answer's cost is charged once it has been written: a client that left before pays nothing,
// whether it left while its chat waited for the upstream or while its transcription was
// recognised (a plain-text answer has no blanks that would notice it leaving earlier).
TEST(BillingTest, AClientThatLeavesBeforeItsAnswerIsWrittenPaysNothing) {
    taliro::testing::TempDir dir;
    const auto speech = dir / "speech.wav";
    taliro::testing::generate_speech(speech,
                                     "The budget is due on Friday. We meet again on Monday.",
                                     {"-ar", "16000", "-ac", "1"});
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions",
                   {.body = R"({"choices":[{"message":{"content":"We met."}}]})",
                    .delay = std::chrono::seconds(2)});

    const struct {
        std::string name;
        std::string path;
        std::function<std::string(const std::string& key)> request;
        // Whether the client reads the answer's status line before it leaves: a transcription
        // sends it before the work begins.
        bool reads_status;
    } cases[] = {
        {"chat through a slow upstream", "/v1/chat/completions",
         [](const std::string& key) {
             return raw_chat_request(key, taliro::testing::kSummaryChatBody);
         },
         false},
        {"transcription as text", "/v1/audio/transcriptions",
         [&](const std::string& key) {
             return taliro::testing::transcription_request(key, taliro::testing::read_bytes(speech),
                                                           {{"response_format", "text"}});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ServiceLog log;
        RunningService service(
            ServiceSettings{.chat_upstream = Upstream{upstream.base_url() + "/v1", {}, {}},
                            .log_line = log.sink()},
            &testing::shared_recognizer());
        const std::string key = service.register_account();
        {
            taliro::testing::RawRequest request(service.port(), c.request(key));
            if (c.reads_status) EXPECT_EQ(request.status_line(), "HTTP/1.1 200 OK");
            request.close();
        }
        ASSERT_TRUE(log.wait_for("POST " + c.path)) << ::testing::PrintToString(log.lines());
        ASSERT_TRUE(nothing_held(service, key)) << service.me(key);
        EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0);
        EXPECT_EQ(service.me(key)["balance_display_eur"], 5.0);
    }
}

// A transcription accepted and held for fails in the upstream that does the work: its client
// reads the failure, and the hold is given back rather than charged.
TEST(BillingTest, ATranscriptionThatFailsAfterItWasAcceptedGivesItsHoldBack) {
    taliro::testing::TempDir dir;
    taliro::testing::generate_audio(dir / "tone.wav", "sine=frequency=440:duration=2");
    const std::string audio = taliro::testing::read_bytes(dir / "tone.wav");
    StandInCloud failing;
    failing.route("POST", "/v1/audio/transcriptions",
                  {.status = 500, .body = R"({"error":{"message":"model not loaded"}})"});
    for (const std::string& base :
         {failing.base_url() + "/v1", std::string(taliro::testing::kNoCloud) + "/v1"}) {
        SCOPED_TRACE(base);
        testing::ServiceLog log;
        RunningService service(ServiceSettings{.transcription_upstream = Upstream{base, {}, {}},
                                               .log_line = log.sink()});
        const std::string key = service.register_account();
        auto result = service.client().Post(
            "/v1/audio/transcriptions", bearer(key),
            audio_form(audio, {{"model", "transcribing"}, {"response_format", "json"}}));
        ASSERT_TRUE(result);
        // The answer had begun before the work failed, so the failure is in its body.
        EXPECT_NE(body_json(result)["error"]["message"].get<std::string>().find(
                      "The transcription upstream at " + base),
                  std::string::npos)
            << result->body;
        ASSERT_TRUE(log.wait_for("POST /v1/audio/transcriptions 502"))
            << ::testing::PrintToString(log.lines());
        const json me = service.me(key);
        EXPECT_EQ(me["balance_display_eur"], 5.0) << me;
        EXPECT_EQ(me["spend_display_eur"], 0.0) << me;
    }
}

}  // namespace
}  // namespace taliro::cloud_local
