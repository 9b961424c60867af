/*
 * Checks which input a recording will use and what is reported when there is none. Cases build a
 * fake host from a list of inputs, or from a listing error, and hand it to choose_source, which
 * answers a name with an optional warning, or an error. The second test puts the same host through
 * microphone_support too, because both must give the same reason.
 */
#include <gtest/gtest.h>

#include "modules/microphone/source_choice.hpp"
#include "modules/microphone/support.hpp"
#include "support/fake_audio_host.hpp"

namespace taliro::microphone {
namespace {

using testing::FakeAudioHost;

constexpr std::string_view kFallbackWarning =
    "The chosen microphone is not available; recording from the default microphone instead.";

const std::vector<InputSource> kTwoInputs = {
    {.name = "headset", .description = "USB headset", .is_default = true},
    {.name = "builtin", .description = "Built-in microphone", .is_default = false},
};

TEST(SourceChoiceTest, TakesTheAskedInputOrFallsBackToTheDefaultWithAWarning) {
    struct Case {
        const char* name;
        std::optional<std::string> asked;
        std::string chosen;
        bool warned;
    };
    // An empty name counts as nothing asked and takes the default silently. A name that is not in
    // the list also ends at the default, but with the warning: "webcam" gives "headset" plus
    // kFallbackWarning.
    const std::vector<Case> cases = {
        {"nothing asked", std::nullopt, "headset", false},
        {"empty name", "", "headset", false},
        {"the default", "headset", "headset", false},
        {"another listed input", "builtin", "builtin", false},
        {"an unplugged input", "webcam", "headset", true},
        {"a monitor, which is not listed", "speakers.monitor", "headset", true},
    };
    FakeAudioHost host({.inputs = kTwoInputs});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = choose_source(host, c.asked);
        // Stops the whole test, not just this case, because the lines below read the value, which
        // an error does not have.
        ASSERT_TRUE(choice) << choice.error();
        EXPECT_EQ(choice->name, c.chosen);
        EXPECT_EQ(choice->warning,
                  c.warned ? std::optional<std::string>(kFallbackWarning) : std::nullopt);
    }
}

TEST(SourceChoiceTest, WithoutAnInputThereIsNothingToRecordAndNoSupport) {
    struct Case {
        const char* name;
        // An empty list means that the server answered but has no input; an error means that the
        // listing itself failed, and its text must come through unchanged.
        tl::expected<std::vector<InputSource>, std::string> inputs;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no input", std::vector<InputSource>{}, "No microphone was found."},
        {"no server",
         tl::unexpected(std::string("No PulseAudio or PipeWire sound server is reachable.")),
         "No PulseAudio or PipeWire sound server is reachable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioHost host({.inputs = c.inputs});
        // Asking by name changes nothing here: without a default to fall back to, the result is an
        // error instead of a warning.
        const auto choice = choose_source(host, "headset");
        ASSERT_FALSE(choice);
        EXPECT_EQ(choice.error(), c.reason);
        const auto support = microphone_support(host);
        EXPECT_FALSE(support.supported);
        EXPECT_EQ(support.reason, c.reason);
    }
    FakeAudioHost listed({.inputs = kTwoInputs});
    const auto support = microphone_support(listed);
    EXPECT_TRUE(support.supported);
    EXPECT_EQ(support.reason, std::nullopt);
}

}  // namespace
}  // namespace taliro::microphone
