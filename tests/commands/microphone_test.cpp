#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "error/taliro_error.hpp"
#include "support/fake_audio_host.hpp"
#include "support/test_core.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeAudioHost;
using testing::TestCore;

const std::vector<InputSource> kInputs = {
    {.name = "headset", .description = "USB headset", .is_default = true},
    {.name = "builtin", .description = "Built-in microphone", .is_default = false},
};

// A core whose microphone is a fake audio service's, mono at 48 kHz.
class MicrophoneCommandsTest : public ::testing::Test {
  protected:
    void use_host(FakeAudioHost::Options options) {
        host = std::make_shared<FakeAudioHost>(std::move(options));
        auto& state = core.core().context().microphone;
        state.host = host;
        state.timeouts = {.start = 5s, .stop = 5s};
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

json error_of(ErrorKind kind, std::string message) {
    return {{"type", error_kind_name(kind)}, {"message", std::move(message)}};
}

TEST_F(MicrophoneCommandsTest, ListsTheInputsAndSaysWhenThereAreNone) {
    EXPECT_EQ(core.call("list_microphones").body,
              R"([{"name":"headset","description":"USB headset","isDefault":true},)"
              R"({"name":"builtin","description":"Built-in microphone","isDefault":false}])");
    EXPECT_EQ(core.call("microphone_support").body, R"({"supported":true,"reason":null})");

    use_host({.inputs = tl::unexpected(std::string("No sound server is reachable."))});
    EXPECT_EQ(core.call("list_microphones").body, "[]");
    EXPECT_EQ(core.ok("microphone_support"),
              (json{{"supported", false}, {"reason", "No sound server is reachable."}}));
    EXPECT_EQ(core.error("start_microphone_capture"),
              error_of(ErrorKind::TranscriptionError, "No sound server is reachable."));
}

// A whole recording: a main recording's name, the level while it runs, and its length and peak
// when it stops.
TEST_F(MicrophoneCommandsTest, StartLevelAndStopDescribeTheRecording) {
    EXPECT_EQ(core.call("microphone_level").body, R"({"level":0})");
    const auto started = core.call("start_microphone_capture", {{"source", "builtin"}});
    ASSERT_EQ(started.outcome, Settlement::Outcome::Ok) << started.body;
    const auto info = json::parse(started.body);
    const std::filesystem::path path = info["path"].get<std::string>();
    EXPECT_EQ(started.body, R"({"path":)" + json(path.string()).dump() + R"(,"startedAtEpochMs":)" +
                                info["startedAtEpochMs"].dump() +
                                R"(,"source":"builtin","warning":null})");
    EXPECT_EQ(host->last_opened(), "builtin");
    EXPECT_EQ(path.parent_path(), core.temp_dir());
    EXPECT_TRUE(std::regex_match(
        path.filename().string(),
        std::regex("taliro_companion_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                   "[0-9a-f]{12}\\.wav")))
        << path;
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Half a second at 48 kHz: a loud 10 ms in the middle of quiet.
    std::vector<float> quiet(480, 0.05f);
    std::vector<float> loud(480, -0.75f);
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(host->deliver(quiet));
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.05f);
    ASSERT_TRUE(host->deliver(loud));
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.75f);
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(host->deliver(quiet));
    EXPECT_FLOAT_EQ(core.ok("microphone_level")["level"].get<float>(), 0.05f);

    const auto stopped = core.call("stop_microphone_capture");
    ASSERT_EQ(stopped.outcome, Settlement::Outcome::Ok) << stopped.body;
    EXPECT_EQ(stopped.body, R"({"path":)" + json(path.string()).dump() + R"(,"startedAtEpochMs":)" +
                                info["startedAtEpochMs"].dump() +
                                R"(,"durationMs":500,"peak":0.75})");
    EXPECT_EQ(core.call("microphone_level").body, R"({"level":0})");
    const auto wav = testing::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples.size(), 24000u);
}

TEST_F(MicrophoneCommandsTest, AnUnknownMicrophoneRecordsTheDefaultWithAWarning) {
    const auto started = core.ok("start_microphone_capture", {{"source", "unplugged webcam"}});
    EXPECT_EQ(started["source"], "headset");
    EXPECT_EQ(started["warning"],
              "The chosen microphone is not available; recording from the default microphone "
              "instead.");
    EXPECT_EQ(host->last_opened(), "headset");
    core.ok("stop_microphone_capture");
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
    core.ok("start_system_audio_capture");
    core.ok("stop_system_audio_capture");
    core.ok("stop_microphone_capture");
    EXPECT_EQ(core.error("stop_microphone_capture"), none);
}

TEST_F(MicrophoneCommandsTest, EngineFailuresSayMicrophone) {
    use_host({.play_error = "Device busy", .inputs = kInputs});
    EXPECT_EQ(
        core.error("start_microphone_capture"),
        error_of(ErrorKind::TranscriptionError, "Could not start microphone stream: Device busy"));
    EXPECT_TRUE(std::filesystem::is_empty(core.temp_dir()));
}

}  // namespace
}  // namespace taliro
