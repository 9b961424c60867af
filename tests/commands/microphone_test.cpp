/*
 * Runs the microphone commands against a fake audio service that the test controls, so samples,
 * device loss and a change of default happen exactly when a test asks for them. The fixture puts
 * the fake into the core's microphone state and keeps a second pointer to it, through which a test
 * delivers audio while the commands start, query and stop the recording. One microphone capture
 * runs at a time, so a start needs a stop before the next one. Where an answer or event is
 * compared as text, the order of its keys is checked as well.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "error/taliro_error.hpp"
#include "modules/microphone/core_switch.hpp"
#include "support/fake_audio_host.hpp"
#include "support/test_core.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::error_of;
using testing::FakeAudioHost;
using testing::TestCore;

// The headset is the default, so a test that names builtin can tell a chosen microphone from a
// fallback.
const std::vector<InputSource> kInputs = {
    {.name = "headset", .description = "USB headset", .is_default = true},
    {.name = "builtin", .description = "Built-in microphone", .is_default = false},
};

// A core whose microphone is a fake audio service's, mono at 48 kHz.
class MicrophoneCommandsTest : public ::testing::Test {
  protected:
    // Called again inside a test, it replaces the fake from SetUp, and host then points to the new
    // one. The tests do this before they start a capture.
    void use_host(FakeAudioHost::Options options) {
        host = std::make_shared<FakeAudioHost>(std::move(options));
        auto& state = core.core().context().microphone;
        state.host = host;
        state.limits = {.start = 5s, .stop = 5s};
    }
    void SetUp() override {
        use_host({.format =
                      StreamFormat{
                          .channels = 1, .sample_rate = 48000, .sample_format = SampleFormat::F32},
                  .inputs = kInputs});
    }

    TestCore core;
    std::shared_ptr<FakeAudioHost> host;
};

TEST_F(MicrophoneCommandsTest, ListsTheInputsAndSaysWhenThereAreNone) {
    EXPECT_EQ(core.call("list_microphones").body,
              R"([{"name":"headset","description":"USB headset","isDefault":true},)"
              R"({"name":"builtin","description":"Built-in microphone","isDefault":false}])");
    EXPECT_EQ(core.call("microphone_support").body, R"({"supported":true,"reason":null})");

    // When listing the inputs fails, the list is empty rather than an error; microphone_support
    // gives the reason, and a start fails with the same text.
    use_host({.inputs = tl::unexpected(std::string("No sound server is reachable."))});
    EXPECT_EQ(core.call("list_microphones").body, "[]");
    EXPECT_EQ(core.ok("microphone_support"),
              (json{{"supported", false}, {"reason", "No sound server is reachable."}}));
    EXPECT_EQ(core.error("start_microphone_capture"),
              error_of(ErrorKind::TranscriptionError, "No sound server is reachable."));
}

// TALIRO_CORE_MICROPHONE=off, and only that, leaves the microphone to the window, even where a
// sound server answers.
TEST_F(MicrophoneCommandsTest, TheSwitchTurnsTheCoresMicrophoneOffWithItsReason) {
    // The value is handed to the function and the result stored in the state, so the test does not
    // touch the process environment.
    core.core().context().microphone.turned_off = microphone::core_microphone_turned_off("off");
    const std::string reason =
        "The core's microphone recording is turned off (TALIRO_CORE_MICROPHONE=off); the window "
        "records the microphone.";
    EXPECT_EQ(core.ok("microphone_support"), (json{{"supported", false}, {"reason", reason}}));
    EXPECT_EQ(core.error("start_microphone_capture"),
              error_of(ErrorKind::TranscriptionError, reason));
    // The match is exact: even "OFF" and "0" leave the microphone on. The cast gives the list a
    // single type, const char*, which a bare nullptr would prevent.
    for (const char* on : {static_cast<const char*>(nullptr), "", "on", "OFF", "0"})
        EXPECT_EQ(microphone::core_microphone_turned_off(on), std::nullopt)
            << (on != nullptr ? on : "(unset)");
}

// A whole recording: a main recording's name, the level while it runs, and its length and peak
// when it stops.
TEST_F(MicrophoneCommandsTest, StartLevelAndStopDescribeTheRecording) {
    // Asking for the level without a capture is no error; it is 0.
    EXPECT_EQ(core.ok("microphone_level"), (json{{"level", 0.0}}));
    const auto started = core.call("start_microphone_capture", {{"source", "builtin"}});
    ASSERT_EQ(started.outcome, Settlement::Outcome::Ok) << started.body;
    const auto info = json::parse(started.body);
    const std::filesystem::path path = info["path"].get<std::string>();
    // The start time is copied from the parsed answer because it cannot be known beforehand; the
    // rest of the text, key order included, is fixed.
    EXPECT_EQ(started.body, R"({"path":)" + json(path.string()).dump() + R"(,"startedAtEpochMs":)" +
                                info["startedAtEpochMs"].dump() +
                                R"(,"source":"builtin","warning":null})");
    EXPECT_EQ(host->last_opened(), "builtin");
    EXPECT_EQ(path.parent_path(), core.temp_dir());
    // The name carries a version 4 UUID: its third group begins with 4 and its fourth with 8, 9, a
    // or b.
    EXPECT_TRUE(std::regex_match(
        path.filename().string(),
        std::regex("taliro_companion_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                   "[0-9a-f]{12}\\.wav")))
        << path;
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Half a second at 48 kHz: a loud 10 ms in the middle of quiet.
    std::vector<float> quiet(480, 0.05f);
    // The samples are negative while level and peak come out as 0.75, so both work on absolute
    // values.
    std::vector<float> loud(480, -0.75f);
    // 24 quiet blocks, one loud and 25 quiet make 50 blocks of 480 samples, 24000 in all, which is
    // 500 ms at 48 kHz.
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(host->deliver(quiet));
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.05f);
    ASSERT_TRUE(host->deliver(loud));
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.75f);
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(host->deliver(quiet));
    // The level follows the recent sound and drops back, while the peak reported by the stop
    // remains 0.75.
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.05f);

    const auto stopped = core.call("stop_microphone_capture");
    ASSERT_EQ(stopped.outcome, Settlement::Outcome::Ok) << stopped.body;
    EXPECT_EQ(stopped.body, R"({"path":)" + json(path.string()).dump() + R"(,"startedAtEpochMs":)" +
                                info["startedAtEpochMs"].dump() +
                                R"(,"durationMs":500,"peak":0.75,"endedEarly":null})");
    EXPECT_EQ(core.ok("microphone_level"), (json{{"level", 0.0}}));
    const auto wav = testing::read_wav(path);
    ASSERT_TRUE(wav);
    // The file holds exactly as many samples as were delivered, so none are lost at the stop.
    EXPECT_EQ(wav->samples.size(), 24000u);
}

TEST_F(MicrophoneCommandsTest, AnUnknownMicrophoneRecordsTheDefaultWithAWarning) {
    // An unknown name is not an error: the recording starts on the default, and the answer names
    // the microphone really used.
    const auto started = core.ok("start_microphone_capture", {{"source", "unplugged webcam"}});
    EXPECT_EQ(started["source"], "headset");
    EXPECT_EQ(started["warning"],
              "The chosen microphone is not available; recording from the default microphone "
              "instead.");
    EXPECT_EQ(host->last_opened(), "headset");
    // Without this stop the next start would be refused as already running.
    core.ok("stop_microphone_capture");
    // Null and an empty string both mean that nothing was chosen, so the default is used without a
    // warning.
    for (const json& asked : {json(nullptr), json("")}) {
        const auto by_default = core.ok("start_microphone_capture", {{"source", asked}});
        EXPECT_EQ(by_default["source"], "headset");
        EXPECT_EQ(by_default["warning"], nullptr);
        core.ok("stop_microphone_capture");
    }
}

TEST_F(MicrophoneCommandsTest, CapturesAreOneAtATime) {
    const auto none = error_of(ErrorKind::ValidationError, "No microphone capture is running.");
    EXPECT_EQ(core.error("stop_microphone_capture"), none);
    core.ok("start_microphone_capture");
    EXPECT_EQ(core.error("start_microphone_capture"),
              error_of(ErrorKind::ValidationError, "A microphone capture is already running."));
    // The microphone and the system audio of one meeting run side by side.
    core.core().context().system_audio.host = std::make_shared<FakeAudioHost>();
    // System audio has its own capture state and host, so the running microphone does not block
    // it.
    core.ok("start_system_audio_capture");
    core.ok("stop_system_audio_capture");
    core.ok("stop_microphone_capture");
    EXPECT_EQ(core.error("stop_microphone_capture"), none);
}

// A chosen microphone unplugged mid-way: the page hears of it at once, the level falls silent,
// and the stop still collects the file with what was recorded, saying the same.
TEST_F(MicrophoneCommandsTest, AChosenMicrophoneThatGoesEndsTheRecordingAndStopStillCollectsIt) {
    const auto started = core.ok("start_microphone_capture", {{"source", "builtin"}});
    // 12000 samples at 48 kHz are the 250 ms expected below.
    const std::vector<float> quarter(12'000, 0.5f);
    ASSERT_TRUE(host->deliver(quarter));
    // The end comes from the device and not from a command. The capture stays there to be
    // collected, which is why the later stop succeeds instead of answering that none is running.
    ASSERT_TRUE(host->end_stream(StreamEnd::DeviceGone));

    const json ended = {{"message", "The microphone \"Built-in microphone\" was disconnected."},
                        {"recordedMs", 250}};
    const auto event = core.events().wait_for("microphone-ended");
    ASSERT_TRUE(event) << "no event";
    EXPECT_EQ(event->dump(),
              R"({"message":"The microphone \"Built-in microphone\" was disconnected.",)"
              R"("recordedMs":250})");
    EXPECT_EQ(core.ok("microphone_level"), (json{{"level", 0.0}}));

    const auto stopped = core.ok("stop_microphone_capture");
    EXPECT_EQ(stopped["path"], started["path"]);
    EXPECT_EQ(stopped["durationMs"], 250);
    EXPECT_EQ(stopped["peak"], 0.5);
    // The stop repeats the content of the event, so a page that missed the event still learns why
    // the recording is short.
    EXPECT_EQ(stopped["endedEarly"], ended);
    EXPECT_EQ(testing::read_wav(stopped["path"].get<std::string>())->samples.size(), 12'000u);
    // Counted after the stop, so a second event sent by the stop would show here.
    EXPECT_EQ(core.events().events().size(), 1u) << "told once";
}

// Recording the default microphone (none chosen, or the chosen one missing) follows the default
// to its new device, into the same file, and tells the page where it now records from.
TEST_F(MicrophoneCommandsTest, TheDefaultMicrophoneIsFollowedToItsNewDevice) {
    core.ok("start_microphone_capture", {{"source", nullptr}});
    EXPECT_EQ(host->last_opened(), "headset");
    const std::vector<float> quarter(12'000, 0.5f);
    ASSERT_TRUE(host->deliver(quarter));
    // The stream moves without being ended, so the capture goes on and only its device changes.
    ASSERT_TRUE(host->move_stream({.name = "builtin", .description = "Built-in microphone"}));
    const auto event = core.events().wait_for("microphone-switched");
    ASSERT_TRUE(event) << "no event";
    EXPECT_EQ(event->dump(),
              R"({"source":"builtin","message":"The default microphone changed; recording )"
              R"(continues from Built-in microphone."})");
    // 250 ms before the move and 250 ms after it add up to the 500 ms below, and endedEarly stays
    // null because a move is not an end.
    ASSERT_TRUE(host->deliver(quarter));
    const auto stopped = core.ok("stop_microphone_capture");
    EXPECT_EQ(stopped["durationMs"], 500);
    EXPECT_EQ(stopped["endedEarly"], nullptr);
}

TEST_F(MicrophoneCommandsTest, EngineFailuresSayMicrophone) {
    // The inputs can be listed and only starting the stream fails, so this message comes from the
    // engine and not from the device check.
    use_host({.play_error = "Device busy", .inputs = kInputs});
    EXPECT_EQ(
        core.error("start_microphone_capture"),
        error_of(ErrorKind::TranscriptionError, "Could not start microphone stream: Device busy"));
    // The failed start leaves no file behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(core.temp_dir()));
}

}  // namespace
}  // namespace taliro
