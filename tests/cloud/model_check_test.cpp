/*
 * Checks the commands that try out a model server and apply its address, with a StandInCloud in
 * the place of that server. test_model_server asks for the model list and, unless that already
 * settles the matter, gives the model a piece of work for its group. Its answer carries an outcome
 * code, a message in plain words and the list of models. Most outcomes come from one table, whose
 * rows supply the two server answers; the tests after it cover the list itself and addresses that
 * are refused or have nothing to apply to.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/local_cloud_service.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"

namespace taliro::cloud {
namespace {

using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TestCore;

const std::string kModels = R"({"object":"list","data":[{"id":"whisper-1"},{"id":"llama3"}]})";
const StandInAnswer kTranscript{.body = R"({"text":""})"};
const StandInAnswer kChatAnswer{.body = R"({"choices":[{"message":{"content":"OK"}}]})"};
const StandInAnswer kRefused{.status = 401, .body = R"({"error":{"message":"bad key"}})"};

// One server and the verdict expected on it. says needs to be only a part of the message, so the
// words around it can change without touching the table.
struct Case {
    const char* name;
    std::string group;
    std::string model;
    // The stand-in's answers to GET /v1/models and to the work; none: nothing listens.
    std::optional<StandInAnswer> models;
    StandInAnswer work;
    const char* outcome;
    const char* says;
};

TEST(ModelCheckTest, TheTestButtonTellsEachOutcomeInPlainWords) {
    // The list settles some rows before the work counts: a 401 there, or a list without mistral,
    // decides the outcome although the routed work answer would succeed. A 404 for the list is no
    // failure in itself. The work is still tried, which ends as working for llama3 and as
    // unknownModel for tiny.
    const std::vector<Case> cases = {
        {"a transcription server", "transcription", "whisper-1", StandInAnswer{.body = kModels},
         kTranscript, "working", "Reached and working"},
        {"a chat server without a model list", "summaries", "llama3",
         StandInAnswer{.status = 404, .body = "not here"}, kChatAnswer, "working",
         "Reached and working"},
        {"nothing listens", "summaries", "llama3", std::nullopt, kChatAnswer, "unreachable",
         "Not reachable: http://127.0.0.1:1/v1/models"},
        {"the list refuses the key", "transcription", "whisper-1", kRefused, kTranscript,
         "keyRefused", "refused the API key"},
        {"the work refuses the key", "summaries", "llama3", StandInAnswer{.body = kModels},
         StandInAnswer{.status = 403, .body = "{}"}, "keyRefused", "refused the API key"},
        {"a model the list lacks", "summaries", "mistral", StandInAnswer{.body = kModels},
         kChatAnswer, "unknownModel", "does not know the model \"mistral\""},
        {"a model the server refuses", "transcription", "tiny",
         StandInAnswer{.status = 404, .body = ""},
         StandInAnswer{.status = 404, .body = R"({"error":{"message":"model not found"}})"},
         "unknownModel", "does not know the model \"tiny\""},
        {"a server that hangs", "summaries", "llama3", StandInAnswer{.body = kModels},
         StandInAnswer{.body = "{}", .delay = std::chrono::seconds(30)}, "tooSlow",
         "did not answer within 2 seconds"},
        {"a server that fails", "summaries", "llama3", StandInAnswer{.body = kModels},
         StandInAnswer{.status = 500, .body = R"({"error":{"message":"out of memory"}})"}, "failed",
         "status 500: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCloud server;
        server.route("GET", "/v1/models", c.models.value_or(StandInAnswer{}));
        // Both work paths give the same answer, so the group alone decides which one is asked, and
        // the path check further down can tell them apart.
        server.route("POST", "/v1/audio/transcriptions", c.work);
        server.route("POST", "/v1/chat/completions", c.work);
        TestCore core;
        // Keeps the row with the 30-second delay short. The expected message of that row names the
        // 2 seconds, so the two have to change together.
        core.core().context().cloud.time_limits.model_test = std::chrono::seconds(2);
        // The check takes no key as an argument. It finds the stored one by group, so the key must
        // be stored under the same group beforehand.
        core.ok("store_model_key", {{"group", c.group}, {"key", "sk-check"}});
        const std::string base =
            (c.models ? server.base_url() : std::string(testing::kNoCloud)) + "/v1";
        const json check = core.ok("test_model_server",
                                   {{"group", c.group}, {"baseUrl", base}, {"model", c.model}});
        EXPECT_EQ(check["outcome"], c.outcome) << check;
        const std::string message = check["message"];
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // The message is meant for display, so the key must not appear in it, whatever the
        // outcome.
        EXPECT_EQ(message.find("sk-check"), std::string::npos);
        if (!c.models) continue;
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].path, "/v1/models");
        for (const auto& request : requests)
            EXPECT_EQ(request.header("Authorization"), "Bearer sk-check") << request.path;
        // Only this outcome guarantees both steps, the list and then the work; others can end
        // after the list. A WAV file starts with RIFF, so finding it in the body shows that audio
        // was uploaded.
        if (std::string(c.outcome) == "working") {
            ASSERT_EQ(requests.size(), 2u);
            const bool transcription = c.group == "transcription";
            EXPECT_EQ(requests[1].path,
                      transcription ? "/v1/audio/transcriptions" : "/v1/chat/completions");
            EXPECT_NE(requests[1].body.find(transcription ? "RIFF" : "\"model\":\"llama3\""),
                      std::string::npos);
        }
    }
}

TEST(ModelCheckTest, TheModelListComesBackForThePicker) {
    StandInCloud server;
    server.route("GET", "/v1/models", {.body = kModels});
    server.route("POST", "/v1/chat/completions", kChatAnswer);
    TestCore core;
    // The base URL ends in a slash here, unlike in the table, and the request must still arrive at
    // /v1/models.
    const json check = core.ok(
        "test_model_server",
        {{"group", "summaries"}, {"baseUrl", server.base_url() + "/v1/"}, {"model", "llama3"}});
    // Two plain strings in braces make a JSON array of two elements, not a key with its value.
    EXPECT_EQ(check["models"], json({"whisper-1", "llama3"}));
    // No key stored, none sent.
    EXPECT_FALSE(server.requests()[0].header("Authorization"));
}

TEST(ModelCheckTest, AddressesOtherThanHttpAreRefusedBeforeAnythingIsSentOrKept) {
    testing::TempDir runtime;
    // Models applies to the application's own service; this one is never started, as nothing
    // reaches it.
    TestCore core(StartMode::SingleCall,
                  std::make_unique<LocalCloudService>(LocalCloudServiceOptions{
                      .program = runtime / "no-service", .runtime_dir = runtime.path()}));
    // The rows are two other schemes, an address without a scheme, one with a line break and an
    // empty one. CR LF ends a header line in HTTP, so an address that contains it could add a
    // header to the request.
    for (const char* address : {"ftp://127.0.0.1/v1", "file:///etc/passwd", "localhost:11434/v1",
                                "http://a/v1\r\nX-Injected: 1", ""}) {
        SCOPED_TRACE(address);
        const json refused =
            core.error("test_model_server",
                       {{"group", "transcription"}, {"baseUrl", address}, {"model", "whisper-1"}});
        EXPECT_EQ(refused["type"], "ValidationError");
        // The check is asked about the transcription address and the settings about the summary
        // address, so the same rule has to hold in both commands.
        const json not_kept = core.error("apply_model_settings", {{"summaryBaseUrl", address}});
        EXPECT_EQ(not_kept["type"], "ValidationError");
        EXPECT_NE(not_kept["message"].get<std::string>().find("http:// or https://"),
                  std::string::npos);
    }
}

TEST(ModelCheckTest, WithARemoteCloudModelsAppliesToNothingAndNothingIsChecked) {
    // This core has no LocalCloudService, so false says that nothing was applied. The ftp address
    // shows that this is settled before the address is judged, since the test above gets a
    // ValidationError for the same text.
    TestCore core;
    for (const char* address : {"http://127.0.0.1:1/v1", "ftp://127.0.0.1/v1"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(core.ok("apply_model_settings", {{"transcriptionBaseUrl", address}}), false);
    }
}

}  // namespace
}  // namespace taliro::cloud
