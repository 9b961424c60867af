#include <gtest/gtest.h>

#include "cloud_local/options.hpp"
#include "cloud_local/service_fixture.hpp"
#include "support/audio.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using taliro::testing::StandInCloud;

// Keys are in sorted order with no blanks, which is also how nlohmann::json dumps an object. The
// byte-for-byte comparison therefore holds whether the service passes the text on or parses and
// dumps it. Keep that order when adding a member.
const std::string kChatBody =
    R"({"max_tokens":4096,"messages":[{"content":"Be brief.","role":"system"},)"
    R"({"content":"Summarise: we met.","role":"user"}],"model":"claude-x","temperature":0.4})";
const std::string kUpstreamAnswer =
    R"({"choices":[{"message":{"content":"We met.","reasoning_content":"short"}}],"id":"up-1"})";

// Sends the application's chat request through the service, expects the upstream's answer back
// unchanged, and answers what the upstream received.
std::vector<taliro::testing::RecordedRequest> forward_chat(const testing::RunningService& service,
                                                           const std::string& key,
                                                           const StandInCloud& upstream) {
    // The key sent here is the account's own; the upstream is meant to see the configured one
    // instead, which the callers check in the recorded headers.
    auto result = service.client().Post("/v1/chat/completions", testing::bearer(key), kChatBody,
                                        "application/json");
    EXPECT_TRUE(result);
    // EXPECT_TRUE lets the function continue, and ASSERT_TRUE cannot be used in a function that
    // returns a value, so this guard keeps a failed connection from being dereferenced.
    if (result) {
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->body, kUpstreamAnswer);
    }
    return upstream.requests();
}

TEST(LocalCloudForwardingTest, ChatGoesToTheUpstreamUnchangedWithItsKeyAndComesBackUnchanged) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions", {.body = kUpstreamAnswer});
    testing::RunningService service(
        ServiceSettings{.chat_upstream = Upstream{upstream.base_url() + "/v1", "sk-upstream", {}}});
    const std::string key = service.register_account();

    const auto requests = forward_chat(service, key, upstream);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, kChatBody);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-upstream");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The application's own key stays with this service.
    EXPECT_EQ(requests[0].body.find(key), std::string::npos);
    // A new account starts at 5.0 euros, so anything lower proves that a charge was made, without
    // tying the test to the tariff.
    EXPECT_LT(service.me(key)["balance_display_eur"].get<double>(), 5.0);
}

TEST(LocalCloudForwardingTest, TheConfiguredUpstreamModelReplacesTheApplicationsModelOnly) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions", {.body = kUpstreamAnswer});
    // The settings come from the command-line parser here, so the test also covers the two
    // options. The lookup callback finds nothing for any name, which keeps a key from reaching the
    // settings that way.
    auto options = parse_options(
        {"--chat-upstream", upstream.base_url() + "/v1", "--chat-upstream-model", "llama3.1:8b"},
        [](const char*) -> std::optional<std::string> { return std::nullopt; });
    ASSERT_TRUE(options) << options.error();
    testing::RunningService service(options->settings);
    const std::string key = service.register_account();

    const auto requests = forward_chat(service, key, upstream);
    ASSERT_EQ(requests.size(), 1u);
    // Compared as parsed values, so key order and spacing do not matter. Replacing just the model
    // in the expected value means that a change to the messages, token limit or temperature would
    // fail the test.
    auto expected = json::parse(kChatBody);
    expected["model"] = "llama3.1:8b";
    EXPECT_EQ(json::parse(requests[0].body), expected);
    // No key was configured, so none is sent.
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST(LocalCloudForwardingTest, AnUpstreamFailureBecomesAClearErrorAndCostsNothing) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions",
                   {.status = 500, .body = R"({"error":{"message":"model not loaded"}})"});
    // One way for the upstream to fail: the base to configure, and the part of the error message
    // that tells this failure from the other.
    struct Case {
        std::string base;
        std::string expected;
    };
    // The first case reaches an upstream that answers 500, and its own message must be carried
    // over. The second gets no answer, so the text has to say so instead.
    for (const Case& c :
         {Case{upstream.base_url() + "/v1", "answered with status 500: model not loaded"},
          Case{std::string(taliro::testing::kNoCloud) + "/v1", "could not be reached"}}) {
        // A fresh service and account for each case, so the zero spend checked at the end belongs
        // to this failure alone.
        testing::RunningService service(
            ServiceSettings{.chat_upstream = Upstream{c.base, "sk-upstream", {}}});
        const std::string key = service.register_account();
        auto result = service.client().Post("/v1/chat/completions", testing::bearer(key), kChatBody,
                                            "application/json");
        ASSERT_TRUE(result);
        // Both failures reach the caller as 502: the upstream's own 500 is not passed through as
        // the status.
        EXPECT_EQ(result->status, 502);
        const std::string message = testing::body_json(result)["error"]["message"];
        EXPECT_NE(message.find("The chat upstream at " + c.base + "/chat/completions"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0);
    }
}

TEST(LocalCloudForwardingTest, TranscriptionGoesToItsUpstreamWithTheSameFieldsForAnyLanguage) {
    taliro::testing::TempDir dir;
    const auto audio = dir / "tone.wav";
    // The length of the tone matters: its 2 seconds are the duration from which the expected
    // charge is worked out below.
    taliro::testing::generate_audio(audio, "sine=frequency=440:duration=2");
    const std::string transcript = R"({"text":"Hallo.","segments":[]})";
    StandInCloud upstream;
    upstream.route("POST", "/v1/audio/transcriptions", {.body = transcript});
    // This base ends in a slash, unlike those of the chat tests. The route above still has to
    // match, so the slash must not be doubled when the path is joined on.
    testing::RunningService service(ServiceSettings{
        .transcription_upstream = Upstream{upstream.base_url() + "/v1/", "sk-whisper", {}}});
    const std::string key = service.register_account();

    const std::string bytes = taliro::testing::read_bytes(audio);
    auto result = service.client().Post(
        "/v1/audio/transcriptions", testing::bearer(key),
        testing::audio_form(
            bytes,
            {{"model", "transcribing"}, {"response_format", "verbose_json"}, {"language", "nl"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->body, transcript);

    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-whisper");
    const std::string& body = requests[0].body;
    EXPECT_NE(body.find(bytes), std::string::npos);
    EXPECT_NE(body.find("filename=\"audio.wav\""), std::string::npos);
    // In a multipart body a blank line separates a part's headers from its value. Searching for
    // name, blank line and value as one string proves that the value belongs to that field.
    for (const char* field : {"name=\"model\"\r\n\r\ntranscribing", "name=\"language\"\r\n\r\nnl",
                              "name=\"response_format\"\r\n\r\nverbose_json"})
        EXPECT_NE(body.find(field), std::string::npos) << field;
    EXPECT_NEAR(5.0 - service.me(key)["balance_display_eur"].get<double>(),
                to_euros(transcription_cost(2.0)), 1e-6);
    // Once the answer is back, the uploaded audio must not remain in the scratch directory.
    EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty());
}

}  // namespace
}  // namespace taliro::cloud_local
