// Each kind of cloud request answered badly: refused, failing, with garbage, in a wrong or unknown
// charset, cut off mid-way, or not at all within its time limit. Every failure is one clear
// error, nothing is stored from a failed registration, and the next call succeeds.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "cloud/storage.hpp"
#include "support/audio.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;
using testing::TestCore;

// A short limit for every kind of request, so that a silent service is given up on quickly.
constexpr auto kShortLimit = 500ms;

// Only the model varies, so it can carry the probe text. Doubled braces come out as single ones,
// and the model goes in without JSON escaping, which lets raw non-ASCII bytes through but rules
// out quotes and backslashes.
std::string me_body(std::string_view model) {
    return fmt::format(R"({{"install_id":"inst-1","spend_display_eur":1,"max_display_eur":5,)"
                       R"("balance_display_eur":4,"currency":"EUR","markup_multiplier":1,)"
                       R"("default_model":"{}","low_balance":false,"out_of_credit":false}})",
                       model);
}

// One kind of cloud request, reached through its command.
struct Area {
    std::string name;
    std::string method;
    std::string path;  // of the request the fault strikes
    // A good answer carrying `text` where the result shows it.
    std::function<std::string(std::string_view text)> answer;
    // Routes and stored entries the call needs besides the faulty one.
    std::function<void(TestCore&, StandInCloud&)> prepare;
    // Runs twice against the same core, first into the fault and then for the follow-up, so it
    // must not depend on being the first call.
    std::function<Settlement(TestCore&, const StandInCloud&)> call;
    // The text of a successful call's result, as the answer carried it.
    std::function<std::string(const json& result, TestCore&)> text_of;
    // The ApiError message for a failure status with `body`.
    std::function<json(std::uint16_t status, std::string_view body, const StandInCloud&)> api_error;
    // Start of the ParseError message, which differs by area. What follows it is left unchecked.
    std::string parse_error_start;
};

// A refusal in the service's error form, and the explanation a reader takes from it.
constexpr std::string_view kRefusal = R"({"error":{"message":"Bad file"}})";

// Only the exact refusal body is reduced to its inner message. Any other body, such as "Service
// down", is its own explanation.
std::string explanation(std::string_view body) {
    return body == kRefusal ? "Bad file" : std::string(body);
}

// Builds the whole `message` object of an ApiError, so the comparison also fails on an extra key
// such as `code`. The provider is a parameter because the areas spell it differently: "Taliro
// Cloud" for transcription, "TaliroCloud" for the others.
json api_error(std::string_view provider, std::uint16_t status, std::string message) {
    return {{"provider", provider}, {"status", status}, {"message", std::move(message)}};
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. A failure here is
// recorded but doesn't stop the calling test by itself.
void seed_key(TestCore& core) {
    ASSERT_TRUE(core.secrets().inner().write(cloud::storage::kService,
                                             cloud::storage::kApiKeyAccount, "sk-1"));
}

std::string stored(TestCore& core, std::string_view account) {
    const auto value = core.secrets().inner().read(cloud::storage::kService, account);
    // The outer test covers the read itself and the inner one the entry, so a failed read and an
    // absent entry both come out as "(none)".
    return value && *value ? **value : std::string("(none)");
}

// Generated on first use and then shared by all later transcription calls, so the audio is made
// once and not for each fault.
const fs::path& recording() {
    // Declared before `file` because the initialiser below writes into it. Being static, the
    // directory outlasts every call that uses the returned path.
    static TempDir dir;
    static const fs::path file = [] {
        const auto path = dir / "talk.wav";
        // One second of mono sound at 16 kHz is about 32 kB with 16-bit samples, far below the 24
        // MB limit the transcription call passes.
        testing::generate_audio(path, "sine=frequency=300:sample_rate=16000:duration=1",
                                {"-ac", "1"});
        return path;
    }();
    return file;
}

// Each entry differs in where its probe text sits and how it words failures, while the test body
// stays the same for all. A new kind of request needs only another entry here, provided its good
// answer can carry the text and `text_of` can find it again.
const Area kAreas[] = {
    {.name = "transcription",
     .method = "POST",
     .path = "/v1/audio/transcriptions",
     .answer = [](std::string_view text) { return fmt::format(R"({{"text":"{}"}})", text); },
     .prepare = [](TestCore&, StandInCloud&) {},
     .call =
         [](TestCore& core, const StandInCloud& cloud) {
             // The key and endpoint travel in the arguments, so this area needs nothing stored
             // beforehand. The endpoint ends in /v1, which is why the routed path starts with it.
             return core.call("transcribe_audio", {{"provider", "taliro-cloud"},
                                                   {"model", "m"},
                                                   {"apiKey", "sk-1"},
                                                   {"filePath", recording().string()},
                                                   {"maxFileSizeMb", 24},
                                                   {"endpoint", cloud.base_url() + "/v1"}});
         },
     .text_of = [](const json& result, TestCore&) { return result["text"].get<std::string>(); },
     .api_error =
         [](std::uint16_t status, std::string_view body, const StandInCloud& cloud) {
             return api_error("Taliro Cloud", status,
                              fmt::format("{} (POST {}/v1/audio/transcriptions)", explanation(body),
                                          cloud.base_url()));
         },
     .parse_error_start = "Failed to parse JSON: "},
    {.name = "account",
     .method = "GET",
     .path = "/api/me",
     .answer = me_body,
     .prepare = [](TestCore& core, StandInCloud&) { seed_key(core); },
     .call = [](TestCore& core, const StandInCloud&) { return core.call("cloud_status"); },
     .text_of = [](const json& result,
                   TestCore&) { return result["default_model"].get<std::string>(); },
     .api_error =
         [](std::uint16_t status, std::string_view body, const StandInCloud&) {
             // The body is kept whole here, without extracting its message: the refusal reads `me:
             // {"error":{"message":"Bad file"}}`.
             return api_error("TaliroCloud", status, fmt::format("me: {}", body));
         },
     .parse_error_start = "cloud me response parse error: "},
    {.name = "registration",
     .method = "POST",
     .path = "/api/register",
     .answer =
         [](std::string_view text) {
             // The probe text is the install id, because `text_of` for this area ignores the
             // command's result and reads the id back from storage. That also shows that a
             // successful registration was saved.
             return fmt::format(R"({{"install_id":"{}","litellm_key":"sk-new",)"
                                R"("proxy_base_url":"https://proxy.example","default_model":"m"}})",
                                text);
         },
     .prepare = [](TestCore&,
                   StandInCloud& cloud) { cloud.route("GET", "/api/me", {.body = me_body("m")}); },
     .call = [](TestCore& core,
                const StandInCloud&) { return core.call("cloud_ensure_registered"); },
     .text_of = [](const json&,
                   TestCore& core) { return stored(core, cloud::storage::kInstallIdAccount); },
     .api_error =
         [](std::uint16_t status, std::string_view body, const StandInCloud&) {
             // As with the account request, the raw body follows a short label, so `explanation`
             // isn't applied.
             return api_error("TaliroCloud", status, fmt::format("register: {}", body));
         },
     .parse_error_start = "cloud register response parse error: "},
    {.name = "report",
     .method = "POST",
     .path = "/v1/chat/completions",
     .answer =
         [](std::string_view text) {
             // With "fine" as text this yields {"choices":[{"message":{"content":"fine"}}]}, each
             // doubled brace giving one.
             return fmt::format(R"({{"choices":[{{"message":{{"content":"{}"}}}}]}})", text);
         },
     .prepare = [](TestCore&, StandInCloud&) {},
     .call =
         [](TestCore& core, const StandInCloud& cloud) {
             return core.call("generate_report", {{"provider", "taliro-cloud"},
                                                  {"model", "m"},
                                                  {"apiKey", "sk-1"},
                                                  {"systemPrompt", "Summarise."},
                                                  {"userPrompt", "Hallo."},
                                                  {"endpoint", cloud.base_url() + "/v1"},
                                                  {"temperature", 0.2},
                                                  {"maxTokens", 100}});
         },
     .text_of = [](const json& result, TestCore&) { return result["text"].get<std::string>(); },
     .api_error =
         [](std::uint16_t status, std::string_view body, const StandInCloud&) {
             // The report error is the bare explanation, with neither label nor address: "Bad
             // file" for the refusal, "Service down" for the 503.
             return api_error("TaliroCloud", status, explanation(body));
         },
     .parse_error_start = "Taliro Cloud response parse error: "},
};

// A bad answer and what the call must make of it: an error whose message starts with
// `error_start` (or is the ApiError for the answer's status), or a result carrying `text`.
struct Fault {
    std::string name;
    std::function<StandInAnswer(const Area&)> answer;
    // Also selects the check: ApiError compares the whole message object, ParseError uses the
    // area's prefix, and other types use `error_start`.
    std::string error_type;  // empty: the call succeeds
    std::string error_start;
    // Read only when the call succeeds, as the decoded UTF-8 the result must hold.
    std::string text;
};

// Trailing fields left out of an entry are empty strings. The two charset entries pass empty type
// and start explicitly to reach `text`, which marks them as successes. The silent answer waits 3 s
// against a limit of 500 ms, a wide enough gap for the client to give up first.
const Fault kFaults[] = {
    {"4xx", [](const Area&) { return StandInAnswer{.status = 400, .body = std::string(kRefusal)}; },
     "ApiError"},
    {"5xx",
     [](const Area&) {
         return StandInAnswer{.status = 503, .content_type = "text/plain", .body = "Service down"};
     },
     "ApiError"},
    {"garbage", [](const Area&) { return StandInAnswer{.body = "<html>oops</html>"}; },
     "ParseError"},
    // Read as the charset says, however odd the result.
    {"wrong charset",
     [](const Area& area) {
         // The text is sent as UTF-8 but labelled Latin-1, so each byte of the é becomes a
         // character of its own: C3 turns into C3 83 and A9 into C2 A9.
         return StandInAnswer{.content_type = "application/json; charset=iso-8859-1",
                              .body = area.answer("Caf\xC3\xA9")};
     },
     "", "", "Caf\xC3\x83\xC2\xA9"},
    {"unknown charset",
     [](const Area& area) {
         // With a charset that isn't known the bytes are read as UTF-8. The valid é survives, and
         // the lone FF, which can't occur in UTF-8, becomes the replacement character EF BF BD.
         return StandInAnswer{.content_type = "application/json; charset=x-unknown",
                              .body = area.answer("Caf\xC3\xA9 \xFF")};
     },
     "", "", "Caf\xC3\xA9 \xEF\xBF\xBD"},
    {"cut off mid-way",
     [](const Area& area) { return StandInAnswer{.body = area.answer("fine"), .cut_after = 10}; },
     "NetworkError", "transfer closed with "},
    {"silent past the time limit",
     [](const Area& area) { return StandInAnswer{.body = area.answer("fine"), .delay = 3s}; },
     "NetworkError", "Operation timed out after "},
};

// Runs every area against every fault, 4 times 7 pairs. An ASSERT that fails ends the whole test,
// so the pairs after it aren't run, while a failed EXPECT lets the loop go on.
TEST(CloudFaultsTest, EachRequestFailsClearlyAndTheNextCallWorks) {
    for (const auto& area : kAreas) {
        for (const auto& fault : kFaults) {
            SCOPED_TRACE(area.name + ", " + fault.name);
            StandInCloud cloud;
            // Kept in a variable because the ApiError check below needs the status and body that
            // were sent.
            const auto bad = fault.answer(area);
            // Two answers on one route: the faulty one for the first call and a good one for the
            // next.
            cloud.route(area.method, area.path, {bad, {.body = area.answer("fine")}});
            TestCore core(StartMode::SingleCall, cloud.base_url());
            // Has to be a reference. Changing a copy would leave the core with its own limits, and
            // the silent answer might then arrive in time.
            auto& limits = core.core().context().cloud.time_limits;
            limits = {.account = kShortLimit, .transcription = kShortLimit, .report = kShortLimit};
            // Comes after the core exists, since it may write to that core's secret store, and
            // before the first call, which relies on those entries and routes.
            area.prepare(core, cloud);

            const auto first = area.call(core, cloud);
            // Parsing without exceptions gives a discarded value for a body that isn't JSON, so
            // the outcome check below still runs and prints the raw body.
            const auto answer = json::parse(first.body, nullptr, false);
            if (fault.error_type.empty()) {
                ASSERT_EQ(first.outcome, Settlement::Outcome::Ok) << first.body;
                EXPECT_EQ(area.text_of(answer, core), fault.text);
            } else {
                ASSERT_EQ(first.outcome, Settlement::Outcome::Error) << first.body;
                EXPECT_EQ(answer["type"], fault.error_type);
                if (fault.error_type == "ApiError") {
                    EXPECT_EQ(answer["message"], area.api_error(bad.status, bad.body, cloud));
                } else {
                    // A parse failure is worded by the area that parses, whereas a broken or late
                    // transfer is worded the same for all areas.
                    const std::string start = fault.error_type == "ParseError"
                                                  ? area.parse_error_start
                                                  : fault.error_start;
                    // Only the start is compared, because the rest can vary, such as the number of
                    // bytes missing or the milliseconds elapsed.
                    EXPECT_TRUE(answer["message"].get<std::string>().starts_with(start))
                        << answer["message"];
                }
                // Nothing of a failed registration is kept.
                EXPECT_EQ(stored(core, cloud::storage::kInstallIdAccount), "(none)");
            }

            const auto next = area.call(core, cloud);
            ASSERT_EQ(next.outcome, Settlement::Outcome::Ok) << next.body;
            // After a first call that succeeded, success is all that's asked of the second. Its
            // text isn't compared, since a registration, for one, has already stored an id from
            // the first answer.
            if (fault.error_type.empty()) continue;
            // For registration this reads the stored id, which was "(none)" after the failure and
            // must now be "fine".
            EXPECT_EQ(area.text_of(json::parse(next.body), core), "fine");
        }
    }
}

}  // namespace
}  // namespace taliro
