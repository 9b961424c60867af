#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/llm/taliro_cloud.hpp"
#include "support/error_printer.hpp"
#include "support/stand_in_cloud.hpp"

namespace taliro::llm {
namespace {

using testing::RecordedRequest;
using testing::StandInAnswer;
using testing::StandInCloud;

// Settings, routes and request checks all use this one path, so they cannot drift apart.
constexpr const char* kChatPath = "/v1/chat/completions";

// What the page sends today: an ordinary chat with the configured temperature.
TaliroCloudSettings page_settings(const StandInCloud& cloud) {
    // The address comes from the running server, so the settings can be built only once it exists.
    // The other values are the baseline that the cases change one by one.
    return {.chat_url = cloud.base_url() + kChatPath,
            .api_key = "sk-test",
            .model = "claude-opus-4-6",
            .max_tokens = 16384,
            .temperature = 0.4F};
}

// A success gives an empty detail, so a call that should have failed shows up as a mismatch
// instead of reading an error that is not there.
ApiErrorDetail api_detail(const Result<std::string>& result) {
    if (result) return {};
    return std::get<ApiErrorDetail>(result.error().content());
}

// The parts that are the same for every chat and document request. The key from the settings must
// arrive as a bearer token.
void expect_chat_request(const RecordedRequest& request) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kChatPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST(TaliroCloudProviderTest, ChatRequestShapesAndSamplingKeys) {
    // The two prompts of the ordinary chat, as they appear in every ordinary body.
    const std::string messages =
        R"("messages":[{"content":"Be brief.","role":"system"},{"content":"Transcript","role":"user"}])";
    // The setting is a 32-bit float and JSON numbers are written as doubles, so 0.4 appears as
    // 0.4000000059604645. The JSON library sorts object keys, which is why max_tokens comes first
    // and temperature last.
    const std::string ordinary = R"({"max_tokens":16384,)" + messages +
                                 R"(,"model":"claude-opus-4-6","temperature":0.4000000059604645})";
    // Written here with speaker first, but the expected bodies have language first, again because
    // keys are sorted.
    const nlohmann::json variables = {{"speaker", "Ann"}, {"language", "nl"}};
    struct Case {
        const char* name;
        std::function<void(TaliroCloudSettings&)> configure;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"ordinary chat writes the 32-bit temperature", [](auto&) {}, ordinary},
        {"another temperature", [](auto& s) { s.temperature = 0.7F; },
         R"({"max_tokens":16384,)" + messages +
             R"(,"model":"claude-opus-4-6","temperature":0.699999988079071})"},
        {"adaptive thinking, ordinary model: temperature 1 and the effort",
         [](auto& s) {
             // Adaptive thinking replaces the configured 0.4 with a temperature of exactly 1, and
             // the effort travels in an object of its own.
             s.thinking = "adaptive";
             s.effort = "high";
         },
         R"({"max_tokens":16384,)" + messages +
             R"(,"model":"claude-opus-4-6","output_config":{"effort":"high"},"temperature":1,)"
             R"("thinking":{"type":"adaptive"}})"},
        {"adaptive thinking without an effort", [](auto& s) { s.thinking = "adaptive"; },
         R"({"max_tokens":16384,)" + messages +
             R"(,"model":"claude-opus-4-6","temperature":1,"thinking":{"type":"adaptive"}})"},
        {"adaptive thinking, pinned model: no temperature",
         [](auto& s) {
             // Models whose name starts with this one get no temperature at all, with or without
             // thinking. The dated name in the next case matches, while the shorter
             // "claude-opus-4-" does not.
             s.model = "claude-opus-4-7";
             s.thinking = "adaptive";
             s.effort = "low";
         },
         R"({"max_tokens":16384,)" + messages +
             R"(,"model":"claude-opus-4-7","output_config":{"effort":"low"},)"
             R"("thinking":{"type":"adaptive"}})"},
        {"pinned model without thinking: nothing",
         [](auto& s) { s.model = "claude-opus-4-7-20260101"; },
         R"({"max_tokens":16384,)" + messages + R"(,"model":"claude-opus-4-7-20260101"})"},
        {"a shorter prefix of the pinned name is not pinned",
         [](auto& s) { s.model = "claude-opus-4-"; },
         R"({"max_tokens":16384,)" + messages +
             R"(,"model":"claude-opus-4-","temperature":0.4000000059604645})"},
        {"thinking spelled with a capital is no thinking",
         [](auto& s) {
             // The value is compared with its case, so this counts as no thinking. The effort is
             // then dropped too and the configured temperature stays.
             s.thinking = "Adaptive";
             s.effort = "high";
         },
         ordinary},
        {"an effort without thinking is not sent", [](auto& s) { s.effort = "high"; }, ordinary},
        {"server prompt with its own model ignores prompts and sampling",
         [&](auto& s) {
             // With a prompt id and variables the server owns the prompt: both prompts, the
             // temperature, the thinking and the effort are left out, and the id is sent beside
             // the model.
             s.prompt_id = "pr_summary";
             s.server_prompt_model = "gpt-5";
             s.prompt_variables = variables;
             s.thinking = "adaptive";
             s.effort = "high";
         },
         R"({"max_tokens":16384,"model":"gpt-5","prompt_id":"pr_summary",)"
         R"("prompt_variables":{"language":"nl","speaker":"Ann"}})"},
        {"server prompt named as the model",
         [&](auto& s) {
             // Without a model for the server prompt, the id itself goes into the model field. The
             // messages then hold a single "." from the user in place of the real prompts.
             s.prompt_id = "pr_summary";
             s.prompt_variables = variables;
         },
         R"({"max_tokens":16384,"messages":[{"content":".","role":"user"}],"model":"pr_summary",)"
         R"("prompt_variables":{"language":"nl","speaker":"Ann"}})"},
        {"variables that are not an object are sent as they are",
         [](auto& s) {
             // The variables are passed on as any JSON value. A plain string is neither rejected
             // nor wrapped in an object.
             s.prompt_id = "pr_summary";
             s.prompt_variables = "v";
         },
         R"({"max_tokens":16384,"messages":[{"content":".","role":"user"}],"model":"pr_summary",)"
         R"("prompt_variables":"v"})"},
        {"a prompt id without variables is an ordinary chat",
         [](auto& s) {
             // The id takes effect only together with variables. Without them it is ignored, and
             // so is the server prompt model.
             s.prompt_id = "pr_summary";
             s.server_prompt_model = "gpt-5";
         },
         ordinary},
        {"variables without a prompt id change nothing",
         [&](auto& s) { s.prompt_variables = variables; }, ordinary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps its record down to one request, which the count below
        // relies on.
        StandInCloud cloud;
        cloud.route("POST", kChatPath, {.body = R"({"choices":[{"message":{"content":"ok"}}]})"});
        auto settings = page_settings(cloud);
        // Applied after the baseline, so a case states only what it changes.
        c.configure(settings);

        EXPECT_EQ(TaliroCloudProvider(settings).generate("Be brief.", "Transcript"), "ok");
        const auto requests = cloud.requests();
        // An ASSERT, because the next lines read the first element, which must exist.
        ASSERT_EQ(requests.size(), 1u);
        expect_chat_request(requests[0]);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

// Neither empty prompts nor a limit of 0 tokens is treated as unset: both messages and the 0 are
// written into the body.
TEST(TaliroCloudProviderTest, EmptyPromptsAreStillSent) {
    StandInCloud cloud;
    cloud.route("POST", kChatPath, {.body = R"({"choices":[{"message":{"content":"ok"}}]})"});
    auto settings = page_settings(cloud);
    settings.max_tokens = 0;
    EXPECT_EQ(TaliroCloudProvider(settings).generate("", ""), "ok");
    EXPECT_EQ(cloud.requests().at(0).body,
              R"({"max_tokens":0,"messages":[{"content":"","role":"system"},)"
              R"({"content":"","role":"user"}],"model":"claude-opus-4-6",)"
              R"("temperature":0.4000000059604645})");
}

TEST(TaliroCloudProviderTest, AnswersBecomeTheReportText) {
    // The answer could be read but holds nothing to show. This is kept apart from an answer that
    // could not be read, which gets the message built below and quotes the body.
    const TaliroError empty(ErrorKind::ParseError, "Empty response from Taliro Cloud");
    const auto parse_error = [](std::string detail) {
        return TaliroError(ErrorKind::ParseError,
                           "Taliro Cloud response parse error: " + std::move(detail));
    };
    struct Case {
        const char* name;
        std::string body;
        Result<std::string> expected;
    };
    // A reasoning text that is not empty is put in a thinking block before the content, and the
    // blank check looks at the combined text. So reasoning alone passes, while empty reasoning
    // with a content of " " fails. Null content counts as absent, but a number is a type error. An
    // empty list of choices is an empty answer, whereas a missing list is a parse error.
    const std::vector<Case> cases = {
        {"content", R"({"choices":[{"message":{"content":"Report"}}]})", "Report"},
        {"white space of the answer is kept",
         R"({"choices":[{"message":{"content":"\n  Report  \n\n"}}]})", "\n  Report  \n\n"},
        {"reasoning and content",
         R"({"choices":[{"message":{"reasoning_content":"weigh it","content":"Report"}}]})",
         "<thinking>\nweigh it\n</thinking>\n\nReport"},
        {"reasoning without content is not blank",
         R"({"choices":[{"message":{"reasoning_content":"weigh it"}}]})",
         "<thinking>\nweigh it\n</thinking>\n\n"},
        {"reasoning with null content",
         R"({"choices":[{"message":{"reasoning_content":"r","content":null}}]})",
         "<thinking>\nr\n</thinking>\n\n"},
        {"empty reasoning adds no block",
         R"({"choices":[{"message":{"reasoning_content":"","content":"Report"}}]})", "Report"},
        {"only the first choice is used",
         R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})", "one"},
        {"unknown keys are ignored",
         R"({"id":"c1","choices":[{"index":0,"finish_reason":"stop",)"
         R"("message":{"role":"assistant","content":"ok"}}],"usage":{"total_tokens":3}})",
         "ok"},
        {"no choices", R"({"choices":[]})", tl::unexpected(empty)},
        {"blank content", R"({"choices":[{"message":{"content":"  \n"}}]})", tl::unexpected(empty)},
        {"Unicode white space is blank too",
         R"({"choices":[{"message":{"content":"\u00a0\u3000\t"}}]})", tl::unexpected(empty)},
        {"no content and no reasoning", R"({"choices":[{"message":{}}]})", tl::unexpected(empty)},
        {"empty reasoning and blank content",
         R"({"choices":[{"message":{"reasoning_content":"","content":" "}}]})",
         tl::unexpected(empty)},
        {"no choices key", "{}", tl::unexpected(parse_error("missing field `choices`. Body: {}"))},
        {"a choice without a message", R"({"choices":[{}]})",
         tl::unexpected(parse_error(R"(missing field `message`. Body: {"choices":[{}]})"))},
        {"content of the wrong type", R"({"choices":[{"message":{"content":5}}]})",
         tl::unexpected(parse_error("invalid type for field `content`: expected a string, found "
                                    R"(number. Body: {"choices":[{"message":{"content":5}}]})"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCloud cloud;
        cloud.route("POST", kChatPath, {.body = c.body});
        // The whole result is compared, so the error kind and the exact message count, not just
        // success or failure.
        EXPECT_EQ(TaliroCloudProvider(page_settings(cloud)).generate("s", "u"), c.expected);
    }
}

TEST(TaliroCloudProviderTest, FailureStatusesBecomeApiErrors) {
    StandInCloud cloud;
    // The answers are given out in the order listed, one per request, so the three calls below
    // must stay in the same order.
    cloud.route("POST", kChatPath,
                std::vector<StandInAnswer>{
                    {.status = 402,
                     .body = R"({"error":{"message":"Budget exceeded","type":"budget_exceeded"}})"},
                    {.status = 500, .content_type = "text/plain", .body = "upstream broke\n"},
                    {.status = 503,
                     .content_type = "text/plain; charset=x-no-such-charset",
                     .body = "unreadable"}});
    const TaliroCloudProvider provider(page_settings(cloud));

    // A JSON error body is reduced to its message. The plain text of the second answer is kept
    // whole, with its line break.
    const auto credit = provider.generate("s", "u");
    EXPECT_EQ(credit.error().display(), "TaliroCloud API error (402): Budget exceeded");
    EXPECT_EQ(api_detail(credit), (ApiErrorDetail{"TaliroCloud", 402, "Budget exceeded"}));
    EXPECT_EQ(api_detail(provider.generate("s", "u")),
              (ApiErrorDetail{"TaliroCloud", 500, "upstream broke\n"}));
    // A body under a charset nobody knows is read as UTF-8, so its message still reaches the user.
    EXPECT_EQ(api_detail(provider.generate("s", "u")),
              (ApiErrorDetail{"TaliroCloud", 503, "unreadable"}));
}

TEST(TaliroCloudProviderTest, UnreadableAnswersQuoteABoundedPreview) {
    // 1,000 bytes whose three-byte "€" covers bytes 298 to 300: the preview stops before it.
    const std::string body = std::string(298, 'x') + "€" + std::string(699, 'y');
    ASSERT_EQ(body.size(), 1000u);
    StandInCloud cloud;
    // Both answers have a success status. The first fails because its body is not JSON.
    cloud.route("POST", kChatPath,
                std::vector<StandInAnswer>{
                    {.content_type = "text/html", .body = body},
                    {.content_type = "application/json; charset=x-no-such-charset",
                     .body = R"({"choices":[{"message":{"content":"Read as UTF-8"}}]})"}});
    const TaliroCloudProvider provider(page_settings(cloud));

    // Cutting at byte 299 or 300 would split the "€", so only the 298 bytes before it are quoted,
    // followed by an ellipsis. The JSON library's message appears without its bracketed exception
    // id and without the last text it read.
    EXPECT_EQ(provider.generate("s", "u"),
              Result<std::string>(tl::unexpected(TaliroError(
                  ErrorKind::ParseError,
                  "Taliro Cloud response parse error: parse error at line 1, column 1: syntax "
                  "error while parsing value - invalid literal. Body: " +
                      std::string(298, 'x') + "…"))));
    // An answer under a charset nobody knows is read as UTF-8.
    EXPECT_EQ(provider.generate("s", "u"), Result<std::string>("Read as UTF-8"));
}

TEST(TaliroCloudProviderTest, UnreachableProxyIsANetworkError) {
    StandInCloud cloud;
    auto settings = page_settings(cloud);
    // An address where nothing answers and an empty address must both end as a network error. The
    // empty one is not refused earlier with a different kind.
    for (const std::string& url : {std::string(testing::kNoCloud) + kChatPath, std::string()}) {
        SCOPED_TRACE(url);
        settings.chat_url = url;
        const auto result = TaliroCloudProvider(settings).generate("s", "u");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ErrorKind::NetworkError);
        // The wording is left open; the error only has to say something.
        EXPECT_FALSE(result.error().text().empty());
    }
}

TEST(TaliroCloudProviderTest, OcrSendsTheDocumentInlineAndReadsTheContent) {
    StandInCloud cloud;
    // The answer carries reasoning as well, and it must not show up in the result: document
    // reading returns the content alone, with its white space.
    cloud.route("POST", kChatPath,
                {.body = R"({"choices":[{"message":{"reasoning_content":"look",)"
                         R"("content":"  Invoice 42\n"}}]})"});
    auto settings = page_settings(cloud);
    // These four settings would each change or steer an ordinary chat. None of them may reach the
    // document request.
    settings.thinking = "adaptive";
    settings.effort = "high";
    settings.prompt_id = "pr_summary";
    settings.prompt_variables = nlohmann::json::object();

    EXPECT_EQ(
        TaliroCloudProvider(settings).ocr_document("Read this.", "JVBERi0=", "application/pdf"),
        "  Invoice 42\n");
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_chat_request(requests[0]);
    // The file comes before the instruction in a single user message, as a data URL built from the
    // type and the base64 text. Of the settings only the token limit and the model are sent, so
    // the temperature is missing too.
    EXPECT_EQ(requests[0].body,
              R"({"max_tokens":16384,"messages":[{"content":[{"file":{"file_data":)"
              R"("data:application/pdf;base64,JVBERi0="},"type":"file"},)"
              R"({"text":"Read this.","type":"text"}],"role":"user"}],"model":"claude-opus-4-6"})");
}

TEST(TaliroCloudProviderTest, OcrFailuresCarryTheirOwnLabels) {
    // Differs from the chat's message by the word OCR, so the user can tell which step failed.
    const TaliroError empty(ErrorKind::ParseError, "Empty OCR response from Taliro Cloud");
    struct Case {
        const char* name;
        StandInAnswer answer;
        Result<std::string> expected;
    };
    // Reasoning without content is an empty answer here, although the chat accepts it. Failure
    // statuses and parse errors carry the OCR label as well.
    const std::vector<Case> cases = {
        {"no choices", {.body = R"({"choices":[]})"}, tl::unexpected(empty)},
        {"reasoning only",
         {.body = R"({"choices":[{"message":{"reasoning_content":"r"}}]})"},
         tl::unexpected(empty)},
        {"blank content",
         {.body = R"({"choices":[{"message":{"content":" \n"}}]})"},
         tl::unexpected(empty)},
        {"failure status",
         {.status = 402, .body = R"({"error":{"message":"Budget exceeded"}})"},
         tl::unexpected(TaliroError(ApiErrorDetail{"TaliroCloud OCR", 402, "Budget exceeded"}))},
        {"unreadable answer",
         {.body = "{}"},
         tl::unexpected(TaliroError(
             ErrorKind::ParseError,
             "Taliro Cloud OCR response parse error: missing field `choices`. Body: {}"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server, so its answer cannot be used up by another case.
        StandInCloud cloud;
        cloud.route("POST", kChatPath, c.answer);
        EXPECT_EQ(
            TaliroCloudProvider(page_settings(cloud)).ocr_document("Read.", "AA==", "image/png"),
            c.expected);
    }
}

}  // namespace
}  // namespace taliro::llm
