/*
 * Checks the call detection commands on a core that does not watch for calls: well-formed
 * arguments are accepted and answered without effect, while malformed ones are rejected with a
 * message naming the fault.
 */
#include <gtest/gtest.h>

#include "support/test_core.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::TestCore;

// The braces around "zoom" make a JSON list of one text; the bare text is refused in the second
// test.
const json kSettings = {{"offerOnCall", true}, {"anyApplication", false}, {"ignored", {"zoom"}}};

TEST(CallDetectionCommandsTest, AOneShotCallTakesTheSettingsAndSaysCallsAreNotWatched) {
    TestCore core;
    EXPECT_EQ(core.ok("apply_call_detection_settings", kSettings),
              (json{{"available", false},
                    {"reason", "Calls are noticed only while the application runs."}}));
    // Answers and the recording flag have nothing to act on, and say nothing.
    EXPECT_EQ(core.ok("answer_call_offer", {{"app", "zoom"}, {"answer", "record"}}), json());
    // An empty json() is null, the answer of a command with nothing to report.
    EXPECT_EQ(core.ok("set_call_recording", {{"recording", true}}), json());
}

TEST(CallDetectionCommandsTest, RefusesMalformedArguments) {
    struct Case {
        const char* name;
        const char* command;
        json args;
        // Part of the expected message; the first case spells out its whole wording and the others
        // only what matters.
        const char* rejection;
    };
    const std::vector<Case> cases = {
        {"an ignore list holding a number",
         "apply_call_detection_settings",
         {{"offerOnCall", true}, {"anyApplication", false}, {"ignored", {"zoom", 3}}},
         "invalid args `ignored` for command `apply_call_detection_settings`: must hold only "
         "texts"},
        {"an ignore list that is a text",
         "apply_call_detection_settings",
         {{"offerOnCall", true}, {"anyApplication", false}, {"ignored", "zoom"}},
         "ignored"},
        {"an answer of no kind",
         "answer_call_offer",
         {{"app", "zoom"}, {"answer", "later"}},
         "must be \"record\" or \"dismiss\", not \"later\""},
    };
    TestCore core;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settled = core.call(c.command, c.args);
        // Rejected is an outcome apart from Error: the arguments are refused for their form.
        EXPECT_EQ(settled.outcome, Settlement::Outcome::Rejected) << settled.body;
        EXPECT_NE(settled.body.find(c.rejection), std::string::npos) << settled.body;
    }
}

}  // namespace
}  // namespace taliro
