#include <gtest/gtest.h>

#include <future>

#include "cloud_local/service_fixture.hpp"
#include "support/audio.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using taliro::testing::StandInCloud;

// Both controlled() and the default header of put_upstreams use this value, so a test that passes
// no authorization of its own is let in.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// The model named here differs from the one the tests configure, so a forwarded body shows whether
// the configured model took its place.
const std::string kChatBody =
    R"({"messages":[{"content":"Be brief.","role":"system"},)"
    R"({"content":"Summarise: we met and agreed on the plan.","role":"user"}],"model":"claude-x"})";
const std::string kChatAnswer = R"({"choices":[{"message":{"content":"We agreed."}}]})";

ServiceSettings controlled() {
    return ServiceSettings{.control_token = kToken};
}

// The body maps "chat" or "transcription" to an object with a base_url and, if wanted, a key and a
// model, or to null for the built-in one. The status is left to the caller, since some tests
// expect a refusal.
httplib::Result put_upstreams(const testing::RunningService& service, const json& body,
                              const std::string& authorization = std::string("Bearer ") + kToken) {
    return service.client().Post("/control/upstreams", {{"Authorization", authorization}},
                                 body.dump(), "application/json");
}

httplib::Result chat(const testing::RunningService& service, const std::string& key) {
    return service.client().Post("/v1/chat/completions", testing::bearer(key), kChatBody,
                                 "application/json");
}

// The form names the model "transcribing", which is what an upstream sees when no model is
// configured for it.
httplib::Result transcribe(const testing::RunningService& service, const std::string& key,
                           const std::string& audio, const std::string& language) {
    return service.client().Post("/v1/audio/transcriptions", testing::bearer(key),
                                 testing::audio_form(audio, {{"model", "transcribing"},
                                                             {"response_format", "verbose_json"},
                                                             {"language", language}}));
}

std::string tone() {
    taliro::testing::TempDir dir;
    const auto audio = dir / "tone.wav";
    taliro::testing::generate_audio(audio, "sine=frequency=440:duration=1");
    return taliro::testing::read_bytes(audio);
}

// The account's statement page.
std::string statement(const testing::RunningService& service, const std::string& key) {
    // The page takes two requests: the account's key buys a link, and the link alone then opens
    // the page without the key.
    auto link = service.client().Get("/api/portal", testing::bearer(key));
    const std::string url = testing::body_json(link)["portal_url"];
    // Only the part from "/portal/" on is used, as the client already has the service's address.
    auto page = service.client().Get(url.substr(url.find("/portal/")));
    // If the page does not come, the empty text makes a caller's search for an expected phrase
    // fail instead of dereferencing a missing result.
    return page ? page->body : std::string();
}

TEST(UpstreamControlTest, OnlyTheControlTokenChangesTheUpstreams) {
    StandInCloud upstream;
    struct Case {
        const char* name;
        std::string token;
        std::string authorization;
    };
    // As long as the real token, so that a comparison of lengths alone cannot explain the refusal.
    const std::string wrong(std::string(kToken).size(), 'f');
    // The last case pairs an empty configured token with an empty one in the header. The two are
    // equal, yet the answer must be 403: without a token, control is off rather than open to a
    // blank one.
    for (const Case& c :
         {Case{"no header", kToken, ""},
          Case{"a wrong token of the same length", kToken, "Bearer " + wrong},
          Case{"the token under another scheme", kToken, std::string("Basic ") + kToken},
          Case{"a prefix of the token", kToken, "Bearer 0123"},
          Case{"a service without control", "", "Bearer "}}) {
        SCOPED_TRACE(c.name);
        // The token is a setting given at the start, so each case needs a service of its own.
        testing::RunningService service(ServiceSettings{.control_token = c.token});
        const std::string key = service.register_account();
        auto refused = put_upstreams(
            service, {{"chat", {{"base_url", upstream.base_url() + "/v1"}}}}, c.authorization);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403) << refused->body;
        // The chat still goes to the built-in summary.
        auto answered = chat(service, key);
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->status, 200) << answered->body;
        EXPECT_TRUE(upstream.requests().empty());
    }
}

TEST(UpstreamControlTest, MalformedUpstreamsAreRefusedAndChangeNothing) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions", {.body = kChatAnswer});
    testing::RunningService service(controlled());
    const std::string key = service.register_account();
    // A working upstream is set first, so that there is something a refused body could wrongly
    // clear or replace.
    ASSERT_EQ(
        put_upstreams(service, {{"chat", {{"base_url", upstream.base_url() + "/v1"}}}})->status,
        200);
    struct Case {
        const char* name;
        json body;
        // A fragment the error message must contain, so that each body is refused for its own
        // reason and not for some other fault.
        const char* says;
    };
    for (const Case& c :
         {Case{"an ftp address", {{"chat", {{"base_url", "ftp://127.0.0.1/v1"}}}}, "http://"},
          Case{"a file address", {{"chat", {{"base_url", "file:///etc/passwd"}}}}, "http://"},
          Case{"a header smuggled in",
               {{"chat", {{"base_url", "http://a/v1\r\nX: y"}}}},
               "line breaks"},
          Case{"no address", {{"chat", {{"model", "llama3"}}}}, "base_url"},
          Case{"a key that is not text",
               {{"chat", {{"base_url", "http://a/v1"}, {"key", 5}}}},
               "\"key\" must be text"},
          Case{"a kind that is a list", {{"transcription", json::array()}}, "null or an object"},
          Case{"a body that is a list", json::array(), "must be an object"}}) {
        SCOPED_TRACE(c.name);
        auto refused = put_upstreams(service, c.body);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        const std::string message = testing::body_json(refused)["error"]["message"];
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // The one request counted below is this chat. It shows both that the address set before the
    // loop is still in force and that the refused bodies sent nothing to it.
    ASSERT_EQ(chat(service, key)->status, 200);
    EXPECT_EQ(upstream.requests().size(), 1u);
}

TEST(UpstreamControlTest, ChatSwitchesAtRunTimeAndTheStatementNamesTheModelOfEachRequest) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/chat/completions", {.body = kChatAnswer});
    testing::RunningService service(controlled());
    const std::string key = service.register_account();

    // Sent before any upstream is set, so that the statement has a request answered by the
    // built-in summary to show.
    ASSERT_EQ(chat(service, key)->status, 200);
    auto changed = put_upstreams(service, {{"chat",
                                            {{"base_url", upstream.base_url() + "/v1"},
                                             {"key", "sk-ollama"},
                                             {"model", "llama3.1:8b"}}}});
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->status, 200) << changed->body;
    // The answer says what is in force, never the key.
    EXPECT_EQ(changed->body.find("sk-ollama"), std::string::npos);
    EXPECT_EQ(testing::body_json(changed)["chat"]["model"], "llama3.1:8b");
    // Null stands for the built-in recogniser, which setting only the chat leaves in force.
    EXPECT_EQ(testing::body_json(changed)["transcription"], nullptr);

    auto forwarded = chat(service, key);
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->body, kChatAnswer);
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The upstream gets the key configured for it, not the account's key that the application
    // sent.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-ollama");
    EXPECT_EQ(json::parse(requests[0].body)["model"], "llama3.1:8b");

    // Null puts the built-in summary back; the count of one further down shows that the next chat
    // no longer reaches the upstream.
    ASSERT_EQ(put_upstreams(service, {{"chat", nullptr}})->status, 200);
    auto local = chat(service, key);
    ASSERT_TRUE(local);
    EXPECT_NE(local->body, kChatAnswer);
    EXPECT_EQ(upstream.requests().size(), 1u);

    // Read after the switch back, so the model and address on the page must belong to the request
    // itself and not to the settings now in force.
    const std::string page = statement(service, key);
    EXPECT_NE(page.find("by the built-in summary"), std::string::npos) << page;
    EXPECT_NE(page.find("by llama3.1:8b at " + upstream.base_url() + "/v1"), std::string::npos)
        << page;
    EXPECT_EQ(page.find("sk-ollama"), std::string::npos);
}

TEST(UpstreamControlTest, ATranscriptionUnderWayFinishesWithTheUpstreamItStartedWith) {
    const std::string first_transcript = R"({"text":"Eerste.","segments":[]})";
    const std::string second_transcript = R"({"text":"Tweede.","segments":[]})";
    StandInCloud first, second;
    // The delay keeps the first transcription open while the upstream is changed below.
    first.route("POST", "/v1/audio/transcriptions",
                {.body = first_transcript, .delay = std::chrono::seconds(2)});
    second.route("POST", "/v1/audio/transcriptions", {.body = second_transcript});
    testing::RunningService service(controlled());
    const std::string key = service.register_account();
    const std::string audio = tone();
    ASSERT_EQ(
        put_upstreams(service,
                      {{"transcription",
                        {{"base_url", first.base_url() + "/v1"}, {"model", "whisper-large-v3"}}}})
            ->status,
        200);

    // The call blocks until its answer is there, so it runs on a thread of its own. A missing
    // answer becomes a text that the check on the transcript then prints.
    auto under_way = std::async(std::launch::async, [&] {
        auto result = transcribe(service, key, audio, "nl");
        return result ? result->body : std::string("no answer");
    });
    // Without this wait the change could overtake the request, which would then start with the
    // second upstream and prove nothing.
    ASSERT_TRUE(taliro::testing::wait_until([&] { return !first.requests().empty(); },
                                            std::chrono::minutes(1)));
    ASSERT_EQ(put_upstreams(service, {{"transcription", {{"base_url", second.base_url() + "/v1"}}}})
                  ->status,
              200);
    auto next = transcribe(service, key, audio, "nl");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, second_transcript);

    const std::string started = under_way.get();
    // Searched rather than compared, because the body of a transcription that takes time can begin
    // with blanks sent to keep the client waiting.
    EXPECT_NE(started.find(first_transcript), std::string::npos) << started;
    ASSERT_EQ(first.requests().size(), 1u);
    ASSERT_EQ(second.requests().size(), 1u);
    // The configured model replaces the application's, and the language goes with it.
    const std::string sent = first.requests()[0].body;
    // In a multipart form an empty line parts a field's headers from its value, hence the two line
    // ends before the value.
    EXPECT_NE(sent.find("name=\"model\"\r\n\r\nwhisper-large-v3"), std::string::npos);
    EXPECT_NE(sent.find("name=\"language\"\r\n\r\nnl"), std::string::npos);
    // The second upstream was set without a model, so the application's own goes through
    // unchanged.
    EXPECT_NE(second.requests()[0].body.find("name=\"model\"\r\n\r\ntranscribing"),
              std::string::npos);
}

TEST(UpstreamControlTest, BackOnTheBuiltInRecogniserDutchIsRefusedWithoutACommandLineOption) {
    StandInCloud upstream;
    upstream.route("POST", "/v1/audio/transcriptions", {.body = R"({"text":"Hallo."})"});
    testing::RunningService service(controlled());
    const std::string key = service.register_account();
    const std::string audio = tone();
    ASSERT_EQ(
        put_upstreams(service, {{"transcription", {{"base_url", upstream.base_url() + "/v1"}}}})
            ->status,
        200);
    // Dutch passes while an upstream is set, so the refusal below comes from the built-in
    // recogniser and not from the request.
    EXPECT_EQ(transcribe(service, key, audio, "nl")->status, 200);

    ASSERT_EQ(put_upstreams(service, {{"transcription", nullptr}})->status, 200);
    auto refused = transcribe(service, key, audio, "nl");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    const json error = testing::body_json(refused)["error"];
    EXPECT_EQ(error["code"], "unsupported_language");
    const std::string message = error["message"];
    // Two dashes would mean that the message points the user to a command line option; it has to
    // point to the Settings instead.
    EXPECT_EQ(message.find("--"), std::string::npos) << message;
    EXPECT_NE(message.find("Settings"), std::string::npos) << message;
}

TEST(UpstreamControlTest, AnUnreachableUpstreamNamesItselfAndNothingFallsBackToTheBuiltIn) {
    testing::RunningService service(controlled());
    const std::string key = service.register_account();
    const std::string base = std::string(taliro::testing::kNoCloud) + "/v1";
    ASSERT_EQ(put_upstreams(service, {{"transcription", {{"base_url", base}}},
                                      {"chat", {{"base_url", base}}}})
                  ->status,
              200);
    const auto transcribed = transcribe(service, key, tone(), "en");
    const auto chatted = chat(service, key);
    // Pointers, because an httplib::Result can be moved but not copied, and a braced list would
    // copy its elements.
    for (const auto* result : {&transcribed, &chatted}) {
        ASSERT_TRUE(*result);
        const std::string& body = (*result)->body;
        // The error is looked for in the body, and no status is checked for either kind of
        // request.
        EXPECT_NE(body.find("\"error\""), std::string::npos) << body;
        EXPECT_NE(body.find("at " + base), std::string::npos) << body;
        EXPECT_NE(body.find("could not be reached"), std::string::npos) << body;
    }
    // Neither failed request may be charged to the account.
    EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0);
}

}  // namespace
}  // namespace taliro::cloud_local
