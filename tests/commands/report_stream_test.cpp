#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"
#include "support/wait_until.hpp"

namespace taliro::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TestCore;
using testing::wait_until;

constexpr const char* kStreamedChatPath = "/v1/chat/completions";

// One server-sent event of a streamed chat whose delta holds `key`: `text`.
std::string delta_event(const char* key, const std::string& text) {
    // The braces matter here: the extra pair around the index and delta object makes "choices" an
    // array of one object, and the inner pair makes the delta an object keyed by `key`. dump()
    // escapes line breaks inside the text, so the blank line at the end is what closes the event.
    return "data: " + json{{"choices", {{{"index", 0}, {"delta", {{key, text}}}}}}}.dump() + "\n\n";
}
std::string content(const std::string& text) {
    return delta_event("content", text);
}
const std::string kDone = "data: [DONE]\n\n";

// The pieces of a model's answer, as events, followed by `ending` events.
std::vector<std::string> stream_of(const std::vector<std::string>& words,
                                   const std::vector<std::string>& ending = {kDone}) {
    // One word becomes one event, so the words given here are also the texts expected in the
    // report-text events. Passing {} as `ending` leaves out the end marker, which is how a stream
    // that stops short is built.
    std::vector<std::string> pieces;
    for (const auto& word : words) pieces.push_back(content(word));
    pieces.insert(pieces.end(), ending.begin(), ending.end());
    return pieces;
}

// The gap spaces the pieces out in time. The default of 20 ms keeps the tests quick, while the
// stop and time limit tests pass longer gaps to act or wait between two pieces.
StandInAnswer streamed(std::vector<std::string> pieces, std::chrono::milliseconds gap = 20ms) {
    return {.content_type = "text/event-stream", .pieces = std::move(pieces), .piece_gap = gap};
}

// The reportId is what turns streaming on, and stop_report takes the same id. The endpoint ends in
// /v1, so the requests land on the routes /v1/chat/completions and /v1/models that the tests set
// up.
json report_args(const StandInCloud& cloud, const std::string& report_id = "r1") {
    return {{"provider", "taliro-cloud"},
            {"model", "local"},
            {"apiKey", "sk-test"},
            {"endpoint", cloud.base_url() + "/v1"},
            {"maxTokens", 4096},
            {"temperature", 0.4},
            {"systemPrompt", "You write minutes."},
            {"userPrompt", "Transcript: hello"},
            {"reportId", report_id}};
}

// The texts of the report-text events so far, in the order they came.
std::vector<std::string> texts_of(TestCore& core, const std::string& report_id = "r1") {
    // Filters by event name and by report id, so other events and the text of another report stay
    // out. The stop test calls this repeatedly while the report is still being written.
    std::vector<std::string> texts;
    for (const auto& [name, payload] : core.events().events())
        if (name == "report-text" && payload["reportId"] == report_id)
            texts.push_back(payload["text"].get<std::string>());
    return texts;
}

// The chat requests the stand-in received, leaving out the model list read before them.
std::vector<testing::RecordedRequest> chats_of(const StandInCloud& cloud) {
    std::vector<testing::RecordedRequest> chats;
    for (auto& request : cloud.requests())
        if (request.path == kStreamedChatPath) chats.push_back(std::move(request));
    return chats;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) all += text;
    return all;
}

// What each way a stream can go turns into: the answer, and the pieces the page saw meanwhile.
TEST(ReportStreamTest, EachWayAStreamEndsKeepsWhatArrived) {
    struct Case {
        const char* name;
        StandInAnswer answer;
        json result;                      // the answer, or the error when `failed`
        std::vector<std::string> events;  // the texts of the report-text events, in order
        bool failed = false;
    };
    // An error sent inside a stream carries status 200, because the reply had already begun as a
    // success, whereas the refusal carries its own 402. A server that answers whole gives a
    // complete text but no report-text events, even though a stream was requested.
    const std::vector<Case> cases = {
        {"written to its end",
         streamed(stream_of({"The ", "meeting ", "agreed."})),
         {{"text", "The meeting agreed."}, {"ending", "complete"}},
         {"The ", "meeting ", "agreed."}},
        {"a finish reason without the end marker",
         streamed(stream_of({"Done."}, {R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"
                                        "\n\n"})),
         {{"text", "Done."}, {"ending", "complete"}},
         {"Done."}},
        {"reasoning is kept for the thinking rule but never shown as it comes",
         streamed({delta_event("reasoning_content", "Let me "),
                   delta_event("reasoning_content", "see."), content("Minutes."), kDone}),
         {{"text", "<thinking>\nLet me see.\n</thinking>\n\nMinutes."}, {"ending", "complete"}},
         {"Minutes."}},
        {"the connection breaks midway",
         [] {
             // The empty ending keeps the end marker from being sent before the break, which would
             // make the report complete.
             auto answer = streamed(stream_of({"First ", "half"}, {}));
             answer.break_off = true;
             return answer;
         }(),
         {{"text", "First half"}, {"ending", "cut"}},
         {"First ", "half"}},
        {"the stream ends without its end marker",
         streamed(stream_of({"Only this"}, {})),
         {{"text", "Only this"}, {"ending", "cut"}},
         {"Only this"}},
        {"the service reports its upstream failed midway",
         streamed(stream_of(
             {"Partly "},
             {R"(data: {"error":{"message":"The chat upstream broke off","type":"upstream_error"}})"
              "\n\n"})),
         {{"text", "Partly "}, {"ending", "cut"}},
         {"Partly "}},
        {"an error before any text is the service's error",
         streamed({R"(data: {"error":{"message":"The chat upstream broke off"}})"
                   "\n\n"}),
         {{"type", "ApiError"},
          {"message",
           {{"provider", "TaliroCloud"},
            {"status", 200},
            {"message", "The chat upstream broke off"}}}},
         {},
         true},
        {"a break before any text is a network error",
         [] {
             // A line that starts with a colon is a comment in a server-sent event stream. The
             // reply has thus begun when the connection breaks, but no text has arrived, so there
             // is nothing to keep.
             auto answer = streamed({": reading\n\n"});
             answer.break_off = true;
             return answer;
         }(),
         {{"type", "NetworkError"}},
         {},
         true},
        {"a server that answers whole",
         {.body = R"({"choices":[{"message":{"content":"Whole"}}]})"},
         {{"text", "Whole"}, {"ending", "complete"}},
         {}},
        {"a refusal",
         {.status = 402, .body = R"({"error":{"message":"Out of credit"}})"},
         {{"type", "ApiError"},
          {"message",
           {{"provider", "TaliroCloud"}, {"status", 402}, {"message", "Out of credit"}}}},
         {},
         true},
    };
    // A new server and core for each case let the counts of requests and events start from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCloud cloud;
        cloud.route("POST", kStreamedChatPath, c.answer);
        TestCore core;

        if (c.failed) {
            json error = core.error("generate_report", report_args(cloud));
            // The network error case gives no message to expect, so the actual one is dropped
            // before the comparison; the two ApiError cases compare theirs in full.
            if (!c.result.contains("message")) error.erase("message");
            EXPECT_EQ(error, c.result);
        } else {
            EXPECT_EQ(core.ok("generate_report", report_args(cloud)), c.result);
        }
        EXPECT_EQ(texts_of(core), c.events);
        const auto chats = chats_of(cloud);
        // Exactly one request shows that neither a broken stream nor an error leads to a second
        // attempt. The assertion also guards the index on the next line.
        ASSERT_EQ(chats.size(), 1u);
        EXPECT_EQ(json::parse(chats[0].body).value("stream", false), true);
    }
}

// Without an id the report is asked for whole, as before, and nothing streams.
TEST(ReportStreamTest, WithoutAnIdTheReportIsAskedForWhole) {
    StandInCloud cloud;
    cloud.route("POST", kStreamedChatPath,
                {.body = R"({"choices":[{"message":{"content":"Whole"}}]})"});
    TestCore core;
    json args = report_args(cloud);
    args.erase("reportId");

    EXPECT_EQ(core.ok("generate_report", args), json({{"text", "Whole"}, {"ending", "complete"}}));
    EXPECT_FALSE(json::parse(chats_of(cloud).at(0).body).contains("stream"));
    EXPECT_TRUE(texts_of(core).empty());
}

TEST(ReportStreamTest, StopEndsTheReportAndKeepsItsText) {
    StandInCloud cloud;
    // 200 words of 5 bytes, 100 ms apart, take about 20 s to send, which leaves ample time to stop
    // the report after its first few pieces.
    std::vector<std::string> words(200, "word ");
    cloud.route("POST", kStreamedChatPath, streamed(stream_of(words), 100ms));
    TestCore core;

    // Stopping an id that no report is using answers false rather than an error.
    EXPECT_EQ(core.ok("stop_report", {{"reportId", "r1"}}), false);
    // The command blocks until the report ends, so it runs on its own thread. The future is
    // declared after `cloud` and `core` and is destroyed before them; its destructor waits for the
    // thread, so the references stay valid even if an assertion below leaves the test early.
    auto report = std::async(std::launch::async,
                             [&] { return core.ok("generate_report", report_args(cloud)); });
    ASSERT_TRUE(wait_until([&] { return texts_of(core).size() >= 3; }, 30s))
        << "no text arrived while the report was written";
    // A second report under the same id is refused while the first is written.
    EXPECT_EQ(core.error("generate_report", report_args(cloud))["type"], "ValidationError");
    EXPECT_EQ(core.ok("stop_report", {{"reportId", "r1"}}), true);

    // The 30 s exceed the 20 s of the whole stream, so this catches a hang. That the stop took
    // effect is shown by the ending and the size limits below: at least 3 * 5 = 15 bytes, but
    // fewer than the full 1000.
    ASSERT_EQ(report.wait_for(30s), std::future_status::ready) << "the stop did not end it";
    const json result = report.get();
    EXPECT_EQ(result["ending"], "stopped");
    const std::string text = result["text"];
    // The text returned is exactly what the page has been sent, with no piece lost or added at the
    // moment of the stop.
    EXPECT_EQ(text, joined(texts_of(core)));
    EXPECT_GE(text.size(), 3 * words[0].size());
    EXPECT_LT(text.size(), words.size() * words[0].size());
    // The id is free again once the report has ended.
    EXPECT_EQ(core.ok("stop_report", {{"reportId", "r1"}}), false);
}

// A slow model may take longer in all than the time limit; only silence counts against it.
TEST(ReportStreamTest, TheTimeLimitCountsFromTheLastText) {
    StandInCloud cloud;
    // The answers are given out in the order of the requests, so the report "slow" must be asked
    // for before "silent". From "a" to "f" there are five gaps of 0.8 s, 4 s in all, twice the
    // limit.
    cloud.route(
        "POST", kStreamedChatPath,
        std::vector<StandInAnswer>{
            // Six pieces 0.8 s apart: longer in all than the 2 s limit, never silent for it.
            streamed(stream_of({"a", "b", "c", "d", "e", "f"}), 800ms),
            // Silent for 6 s after the first piece.
            streamed(stream_of({"said ", "more"}), 6s),
        });
    TestCore core;
    core.core().context().cloud.time_limits.report = 2s;

    EXPECT_EQ(core.ok("generate_report", report_args(cloud, "slow")),
              json({{"text", "abcdef"}, {"ending", "complete"}}));
    // The 2 s limit runs out during the 6 s gap, so "more" is never received. Text had already
    // arrived, so this is a cut report and not an error.
    EXPECT_EQ(core.ok("generate_report", report_args(cloud, "silent")),
              json({{"text", "said "}, {"ending", "cut"}}));
}

// Where the server's model list says how much the model reads, a prompt that cannot fit is
// refused before it is sent, rather than cut by the server without a word.
TEST(ReportStreamTest, APromptLongerThanTheModelReadsIsRefusedBeforeSending) {
    // The prompts of report_args and a transcript of 10,000 characters: at least 2,000 tokens.
    const std::string transcript(10'000, 'a');
    // Lists another model with a length of 1 ahead of the one in use. Reading the wrong entry
    // would refuse the prompts that should pass, and would put 1 instead of 1024 in the message of
    // the others.
    const auto listing = [](const json& entry) {
        json model = {{"id", "local"}, {"object", "model"}};
        model.update(entry);
        return StandInAnswer{
            .body =
                json{{"object", "list"}, {"data", {{{"id", "other"}, {"max_model_len", 1}}, model}}}
                    .dump()};
    };
    struct Case {
        const char* name;
        StandInAnswer models;
        bool refused;
    };
    // A prompt is refused only on a usable number: 1024 is less than the prompt's 2,000 tokens.
    // Where the length is absent, is a string, or the list itself cannot be had or parsed, the
    // report goes ahead.
    const std::vector<Case> cases = {
        {"vLLM's length, too small", listing({{"max_model_len", 1024}}), true},
        {"a context length, too small", listing({{"context_length", 1024}}), true},
        {"LM Studio's length, too small", listing({{"max_context_length", 1024}}), true},
        {"llama.cpp's trained context, too small", listing({{"meta", {{"n_ctx_train", 1024}}}}),
         true},
        {"a context large enough", listing({{"context_window", 8192}}), false},
        {"a list that does not say", listing(json::object()), false},
        {"a length of another type", listing({{"context_length", "1024"}}), false},
        {"no model list", {.status = 404, .body = "{}"}, false},
        {"a model list that is not JSON", {.body = "<html>"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCloud cloud;
        cloud.route("GET", "/v1/models", c.models);
        cloud.route("POST", kStreamedChatPath, streamed(stream_of({"Fine."})));
        TestCore core;
        json args = report_args(cloud);
        args["userPrompt"] = transcript;

        if (c.refused) {
            const json error = core.error("generate_report", args);
            EXPECT_EQ(error["type"], "ValidationError");
            EXPECT_NE(error["message"].get<std::string>().find("reads at most 1024 tokens"),
                      std::string::npos)
                << error;
            // The refusal has to come before the chat request, so the server must have recorded
            // none.
            EXPECT_TRUE(chats_of(cloud).empty());
        } else {
            EXPECT_EQ(core.ok("generate_report", args)["text"], "Fine.");
        }
    }
}

}  // namespace
}  // namespace taliro::commands
