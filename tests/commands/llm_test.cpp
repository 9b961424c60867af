#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro::commands {
namespace {

using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TestCore;

constexpr const char* kChatPath = "/v1/chat/completions";
// One choice with a message content and no finish reason; the command still reports such an answer
// as "complete".
const std::string kOkAnswer = R"({"choices":[{"message":{"content":"Report"}}]})";
// What the command answers for it.
const json kWholeReport = {{"text", "Report"}, {"ending", "complete"}};

// The arguments the page sends today.
json page_args(const std::string& endpoint) {
    // The null keys are part of what the page sends; a case below erases them to show that null
    // and absent give the same request.
    return {{"provider", "taliro-cloud"},
            {"model", "claude-opus-4-6"},
            {"apiKey", "sk-test"},
            {"endpoint", endpoint},
            {"maxTokens", 16384},
            {"temperature", 0.4},
            {"systemPrompt", "You write minutes."},
            {"userPrompt", "Transcript: hello"},
            {"thinking", nullptr},
            {"effort", nullptr},
            {"extendedContext", nullptr},
            {"promptId", nullptr}};
}

// A stand-in proxy that answers every chat with "Report", and a core to call it through.
struct ReportSetup {
    // Declared before the core, so it is destroyed after it and the core does not outlive the
    // proxy it talks to.
    StandInCloud cloud;
    TestCore core;

    // One route serves repeated calls: the endpoint test sends three requests through a single
    // setup.
    ReportSetup() { cloud.route("POST", kChatPath, {.body = kOkAnswer}); }

    // The page's arguments, pointed at the stand-in, with `changes` applied.
    json args(const json& changes = json::object()) const {
        // The endpoint ends at /v1; the command adds the rest of kChatPath itself.
        json args = page_args(cloud.base_url() + "/v1");
        // update replaces whole top-level values and can set a key to null but cannot remove one;
        // a test that needs a missing key erases it afterwards.
        args.update(changes);
        return args;
    }
};

// Keys stand in alphabetical order, as nlohmann::json writes objects, because the request body is
// compared as text.
const std::string kPageMessages = R"("messages":[{"content":"You write minutes.","role":"system"},)"
                                  R"({"content":"Transcript: hello","role":"user"}])";
// The 0.4 is narrowed to a float on its way, and that float written as a double is
// 0.4000000059604645.
const std::string kPageBody = R"({"max_tokens":16384,)" + kPageMessages +
                              R"(,"model":"claude-opus-4-6","temperature":0.4000000059604645})";

// How the arguments are read and handed to the provider; the request shapes the provider makes of
// its settings are tested with the provider.
TEST(GenerateReportTest, ArgumentsBecomeTheChatRequest) {
    struct Case {
        const char* name;
        json changes;
        std::string body;
        // Keys erased after the changes are applied, which tells an absent key from a null one.
        std::vector<std::string> left_out = {};
    };
    // With adaptive thinking the given temperature of 0.2 goes out as 1, and 4294967295, the
    // largest 32-bit unsigned number, goes through uncut. With a server prompt the body carries
    // prompt_id and its variables in place of messages and temperature, and serverPromptModel
    // takes the place of the page's model.
    const std::vector<Case> cases = {
        {"what the page sends", json::object(), kPageBody},
        {"optional keys left out",
         json::object(),
         kPageBody,
         {"thinking", "effort", "extendedContext", "promptId"}},
        {"extended context has no effect", {{"extendedContext", true}}, kPageBody},
        {"null variables are absent",
         {{"promptId", "pr_1"}, {"promptVariables", nullptr}},
         kPageBody},
        {"thinking, effort, model and limits reach the request",
         {{"thinking", "adaptive"},
          {"effort", "medium"},
          {"model", "claude-sonnet-4"},
          {"maxTokens", 4294967295U},
          {"temperature", 0.2}},
         R"({"max_tokens":4294967295,)" + kPageMessages +
             R"(,"model":"claude-sonnet-4","output_config":{"effort":"medium"},"temperature":1,)"
             R"("thinking":{"type":"adaptive"}})"},
        {"a server prompt's keys reach the request",
         {{"promptId", "pr_1"},
          {"promptVariables", {{"transcript", "hello"}, {"style", "brief"}}},
          {"serverPromptModel", "gpt-5"}},
         R"({"max_tokens":16384,"model":"gpt-5","prompt_id":"pr_1",)"
         R"("prompt_variables":{"style":"brief","transcript":"hello"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportSetup setup;
        json args = setup.args(c.changes);
        for (const auto& key : c.left_out) args.erase(key);

        EXPECT_EQ(setup.core.ok("generate_report", args), kWholeReport);
        const auto requests = setup.cloud.requests();
        // Stops here on a wrong count, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, kChatPath);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST(GenerateReportTest, ProviderNamesAndEndpointsAreCheckedBeforeAnyTraffic) {
    struct Case {
        const char* name;
        json changes;
        json error;  // null when the request must go out
    };
    const json config_error = {
        {"type", "ConfigError"},
        {"message", "Taliro Cloud requires an endpoint URL. Set it in Settings → API Keys."}};
    // The provider name is lowercased but not trimmed: "Taliro-CLOUD" passes, while "
    // taliro-cloud" with its leading space is refused. The error carries the lowercased name, so
    // "OpenAI" comes back as "openai".
    const std::vector<Case> cases = {
        {"capitals anywhere", {{"provider", "Taliro-CLOUD"}}, nullptr},
        {"another provider",
         {{"provider", "OpenAI"}},
         {{"type", "UnknownProvider"}, {"message", "openai"}}},
        {"an empty provider", {{"provider", ""}}, {{"type", "UnknownProvider"}, {"message", ""}}},
        {"a provider with spaces",
         {{"provider", " taliro-cloud"}},
         {{"type", "UnknownProvider"}, {"message", " taliro-cloud"}}},
        {"an empty endpoint", {{"endpoint", ""}}, config_error},
        {"a null endpoint", {{"endpoint", nullptr}}, config_error},
        {"the provider is checked first",
         {{"provider", "Local"}, {"endpoint", ""}},
         {{"type", "UnknownProvider"}, {"message", "local"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportSetup setup;
        const json args = setup.args(c.changes);

        if (c.error.is_null()) {
            EXPECT_EQ(setup.core.ok("generate_report", args), kWholeReport);
            EXPECT_EQ(setup.cloud.requests().size(), 1u);
        } else {
            EXPECT_EQ(setup.core.error("generate_report", args), c.error);
            EXPECT_TRUE(setup.cloud.requests().empty());
        }
    }

    // A missing endpoint cannot be written as a change in the table, so it is erased here; it
    // gives the same error as an empty or null one.
    ReportSetup setup;
    json args = setup.args();
    args.erase("endpoint");
    EXPECT_EQ(setup.core.error("generate_report", args), config_error);
    EXPECT_TRUE(setup.cloud.requests().empty());
}

TEST(GenerateReportTest, TrailingSlashesOfTheEndpointAreDropped) {
    ReportSetup setup;
    for (const char* suffix : {"/v1", "/v1/", "/v1///"})
        EXPECT_EQ(setup.core.ok("generate_report",
                                setup.args({{"endpoint", setup.cloud.base_url() + suffix}})),
                  kWholeReport)
            << suffix;
    const auto requests = setup.cloud.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_EQ(request.path, kChatPath);
}

TEST(GenerateReportTest, AnswersAndFailuresReachThePageUnchanged) {
    StandInCloud cloud;
    // The answers are given out in order, one per request, so the calls below must keep this
    // order: success, 402, 401.
    cloud.route(
        "POST", kChatPath,
        std::vector<StandInAnswer>{
            {.body =
                 R"({"choices":[{"message":{"reasoning_content":"hm","content":"\n Report \n"}}]})"},
            {.status = 402,
             .body = R"({"error":{"message":"Out of credit","code":"insufficient_quota"}})"},
            {.status = 401, .content_type = "text/plain", .body = "no key"}});
    TestCore core;
    const json args = page_args(cloud.base_url() + "/v1");

    // The raw text shows that nothing is trimmed: the newlines and spaces around Report survive,
    // and the reasoning comes first inside thinking tags.
    EXPECT_EQ(core.call("generate_report", args).body,
              R"({"text":"<thinking>\nhm\n</thinking>\n\n\n Report \n","ending":"complete"})");
    // The message is lifted out of the proxy's JSON error and its code is dropped; the status
    // comes from the HTTP answer.
    EXPECT_EQ(core.call("generate_report", args).body,
              R"({"message":{"message":"Out of credit","provider":"TaliroCloud","status":402},)"
              R"("type":"ApiError"})");

    // An empty key is sent as it is; the proxy's refusal is the answer.
    json keyless = args;
    keyless["apiKey"] = "";
    // The 401 body is plain text, so it becomes the message as a whole.
    EXPECT_EQ(
        core.error("generate_report", keyless),
        json({{"type", "ApiError"},
              {"message", {{"provider", "TaliroCloud"}, {"status", 401}, {"message", "no key"}}}}));
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind from position 0 tests for a prefix; a missing header becomes an empty string, for
    // which it gives npos, and the check fails.
    EXPECT_EQ(requests[2].header("Authorization").value_or("").rfind("Bearer", 0), 0u);
}

}  // namespace
}  // namespace taliro::commands
