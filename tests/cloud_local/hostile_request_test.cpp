/*
 * Sends the service chat bodies built to exhaust a parser, through JSON nested very deep or a very
 * long run of blanks, and checks that it answers and goes on serving. The first test works over
 * HTTP against a running service. The other two call the request parser and the local summary
 * directly, to pin the exact nesting limit and to show that a long run of blanks does not change
 * the result.
 */
#include <gtest/gtest.h>

#include "cloud_local/chat_request.hpp"
#include "cloud_local/local_summary.hpp"
#include "cloud_local/request_json.hpp"
#include "cloud_local/service_fixture.hpp"

namespace taliro::cloud_local {
namespace {

using testing::bearer;
using testing::body_json;
using testing::RunningService;

// `depth` arrays inside one another around `inner`.
std::string nested_arrays(std::size_t depth, const std::string& inner = "\"x\"") {
    // Depth 2 gives [["x"]], and depth 0 gives the inner text alone.
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Deep but small: the arrays around "x" come to 120,003 bytes.
constexpr std::size_t kHostileDepth = 60'000;

// Any local process can register and send these; none may take the service down.
TEST(HostileRequestTest, DeepOrRepetitiveChatBodiesAreAnsweredAndTheServiceKeepsServing) {
    struct Case {
        std::string name;
        std::string body;
        int status;
    };
    const std::string deep = nested_arrays(kHostileDepth);
    // The first three put the nesting in different places, including a member named extra, because
    // the depth must be refused wherever it occurs. The last is a valid request and has to be
    // answered normally in spite of its 50,000 blanks.
    const std::vector<Case> cases = {
        {"prompt variables nested deep",
         R"({"model":"m","prompt_id":"p","prompt_variables":)" + deep + "}", 400},
        {"message content nested deep",
         R"({"model":"m","messages":[{"role":"user","content":)" + deep + "}]}", 400},
        {"an unread member nested deep",
         R"({"model":"m","extra":)" + deep + R"(,"messages":[{"role":"user","content":"x"}]})",
         400},
        {"a digit followed by a long run of blanks in the system prompt",
         R"({"model":"m","messages":[{"role":"system","content":"Use 3)" +
             std::string(50'000, ' ') +
             R"(x"},{"role":"user","content":"Transcription:\nWe met. We ate."}]})",
         200},
    };
    // One service and one account serve all the cases, so harm done by one body would also show in
    // those after it.
    RunningService service;
    const std::string key = service.register_account();
    for (const auto& c : cases) {
        auto result =
            service.client().Post("/v1/chat/completions", bearer(key), c.body, "application/json");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body.substr(0, 300);
        if (c.status == 400) {
            EXPECT_NE(body_json(result)["error"]["message"].get<std::string>().find("nested"),
                      std::string::npos)
                << c.name << ": " << result->body;
        }
        // A second request on the same key shows that the process outlived the body it has just
        // answered.
        EXPECT_TRUE(service.me(key).is_object()) << c.name;
    }
}

TEST(HostileRequestTest, NestingUpToTheLimitIsReadAndBeyondItIsRefused) {
    const auto body = [](std::size_t depth) {
        return R"({"model":"m","prompt_id":"p","prompt_variables":)" + nested_arrays(depth) + "}";
    };
    // The object around the variables is one level.
    auto within = parse_chat_request(body(kMaxRequestDepth - 1));
    ASSERT_TRUE(within) << within.error();
    // The innermost string becomes the prompt, however many arrays surround it.
    EXPECT_EQ(within->user_prompt, "x");
    // One array more than before, which with the outer object makes kMaxRequestDepth + 1 levels.
    auto beyond = parse_chat_request(body(kMaxRequestDepth));
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().find("nested more than"), std::string::npos) << beyond.error();
}

TEST(HostileRequestTest, ACountStillCountsAcrossAnyRunOfBlanks) {
    const std::string transcript =
        "Transcription:\nThe budget is due.\nThe budget grows.\nThe garden budget waits.\n";
    for (const std::size_t blanks : {1, 7, 50'000}) {
        const std::string summary =
            local_summary("Summarise in 2" + std::string(blanks, ' ') + "sentences.", transcript);
        // The count 2 must be read across the blanks: two of the three sentences follow the empty
        // line, in transcript order. If the count were missed and all three were kept, the text
        // after that empty line would differ.
        EXPECT_TRUE(summary.ends_with("\n\nThe budget grows. The garden budget waits."))
            << blanks << ": " << summary;
    }
}

}  // namespace
}  // namespace taliro::cloud_local
