/*
 * Drives the system-audio commands of a core whose context has been handed a fake audio host, so
 * that opening, samples, device loss and closing happen when a test asks for them. A test starts a
 * capture by command, acts on its stream through `host`, then stops it by command and compares the
 * answer and the files left in the temp directory. The running capture is state inside the core,
 * shared by successive calls, so the order of start, delivery and stop is part of what is tested.
 * Swapping the host or its limits affects the captures started afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include "error/taliro_error.hpp"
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

// A core whose captures record from a fake audio service.
class SystemAudioCommandsTest : public ::testing::Test {
  protected:
    // Puts a new fake into the core's context together with the time limits for starting and
    // stopping. SetUp calls it with default options, and a test may call it again to change the
    // service halfway. The fixture keeps its own pointer to the same fake, which is how a test
    // feeds the stream that the command opened.
    void use_host(FakeAudioHost::Options options,
                  capture::CaptureLimits limits = {.start = 5s, .stop = 5s}) {
        host = std::make_shared<FakeAudioHost>(std::move(options));
        auto& state = core.core().context().system_audio;
        state.host = host;
        state.limits = limits;
    }
    void SetUp() override { use_host({}); }

    // Lists whatever lies in the temp directory, without filtering by name, so a count of one also
    // proves that no second or half-made file was left.
    std::vector<std::filesystem::path> capture_files() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(core.temp_dir()))
            files.push_back(entry.path());
        return files;
    }

    TestCore core;
    std::shared_ptr<FakeAudioHost> host;
};

TEST_F(SystemAudioCommandsTest, SupportFollowsTheAudioService) {
    const auto supported = core.call("system_audio_support");
    // Compared as text, which also pins the key order and that `reason` is sent as null instead of
    // being left out.
    EXPECT_EQ(supported.body, R"({"supported":true,"reason":null})");

    use_host({.has_device = false});
    ::testing::internal::CaptureStderr();
    const auto unsupported = core.ok("system_audio_support");
    // Reading the captured text also ends the capture that was begun before the call, so the log
    // line is compared on its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[taliro-companion] system_audio_support: output_device=null problem=\"The sound "
              "server has no default output device.\"\n");
    EXPECT_EQ(unsupported,
              (json{{"supported", false},
                    {"reason",
                     "Meeting recording needs to record what this computer plays, which is not "
                     "possible here. The sound server has no default output device."}}));
}

TEST_F(SystemAudioCommandsTest, StartAndStopReportTheFileTheStartTimeAndThePeak) {
    const auto started = core.call("start_system_audio_capture");
    ASSERT_EQ(started.outcome, Settlement::Outcome::Ok) << started.body;
    const auto start_info = json::parse(started.body);
    EXPECT_EQ(start_info.begin().key(), "path");
    const std::filesystem::path path = start_info["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), core.temp_dir());
    // The name holds a random (version 4) UUID: its third group starts with 4 and its fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        path.filename().string(),
        std::regex("taliro_companion_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                   "[0-9a-f]{12}_system\\.wav")))
        << path;
    // Tested for equality, so any right for the group or for others would fail: a recording is
    // private to its owner.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const float samples[] = {0.3f, -0.1f};
    EXPECT_TRUE(host->deliver(samples));
    const auto stopped = core.call("stop_system_audio_capture");
    ASSERT_EQ(stopped.outcome, Settlement::Outcome::Ok) << stopped.body;
    // The start time must be the very number the start answered. The peak of 0.3 and -0.1 is 0.3,
    // and it must be written in single precision: 0.3f widened to a double would print as
    // 0.30000001192092896.
    EXPECT_EQ(stopped.body, R"({"path":)" + json(path.string()).dump() + R"(,"startedAtEpochMs":)" +
                                start_info["startedAtEpochMs"].dump() +
                                R"(,"peak":0.3,"endedEarly":null})");
    // The caller decides what happens to the file.
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The other side of a meeting whose output device goes mid-way is kept: the stop answers its
// file, whole up to that moment, and says that it ended early.
TEST_F(SystemAudioCommandsTest, AnOutputDeviceThatGoesEndsTheCaptureAndStopKeepsItsFile) {
    const auto started = core.ok("start_system_audio_capture");
    // The 9600 values are 4800 frames of two channels, so 0.1 s here means 48 kHz, and the stop
    // below has to report 100 ms. A level of 0.25 is exact in binary and prints without a rounding
    // tail.
    const std::vector<float> tenth(9600, 0.25f);  // 0.1 s of stereo
    ASSERT_TRUE(host->deliver(tenth));
    // The samples are delivered before the stream ends, since the file is expected to hold what
    // came before the loss.
    ASSERT_TRUE(host->end_stream(StreamEnd::DeviceGone));
    const auto stopped = core.call("stop_system_audio_capture");
    ASSERT_EQ(stopped.outcome, Settlement::Outcome::Ok) << stopped.body;
    EXPECT_EQ(
        stopped.body,
        R"({"path":)" + started["path"].dump() + R"(,"startedAtEpochMs":)" +
            started["startedAtEpochMs"].dump() +
            R"(,"peak":0.25,"endedEarly":{"message":"The output device \"Fake Speakers\" )"
            R"(was disconnected, so what it plays is no longer recorded.","recordedMs":100}})");
    // Counts the values of both channels, so 9600 means that nothing delivered before the loss is
    // missing from the file.
    EXPECT_EQ(testing::read_wav(started["path"].get<std::string>())->samples.size(), 9600u);
    EXPECT_TRUE(core.events().events().empty()) << "the page hears of it at the stop";
}

TEST_F(SystemAudioCommandsTest, ASecondStartFailsAndTheFirstCaptureKeepsRunning) {
    core.ok("start_system_audio_capture");
    EXPECT_EQ(core.error("start_system_audio_capture"),
              error_of(ErrorKind::ValidationError, "A system-audio capture is already running."));
    const float samples[] = {0.5f};
    // Delivery still succeeds, so the refused start did not close or replace the first capture's
    // stream.
    EXPECT_TRUE(host->deliver(samples));
    EXPECT_EQ(core.ok("stop_system_audio_capture")["peak"], 0.5);
    // The refused start left no file of its own behind.
    EXPECT_EQ(capture_files().size(), 1u);
}

TEST_F(SystemAudioCommandsTest, StopWithoutARunningCaptureFails) {
    // The same error is expected in two states: before anything was started, and after a capture
    // has already been stopped.
    const auto none = error_of(ErrorKind::ValidationError, "No system-audio capture is running.");
    EXPECT_EQ(core.error("stop_system_audio_capture"), none);
    core.ok("start_system_audio_capture");
    core.ok("stop_system_audio_capture");
    EXPECT_EQ(core.error("stop_system_audio_capture"), none);
}

TEST_F(SystemAudioCommandsTest, EngineFailuresBecomeTranscriptionErrors) {
    use_host({.has_device = false});
    EXPECT_EQ(core.error("start_system_audio_capture"),
              error_of(ErrorKind::TranscriptionError, "No default audio output device found."));
    // A failed start leaves nothing running.
    use_host({});
    // This start would be refused as already running if the failed one had kept its place.
    core.ok("start_system_audio_capture");
    core.ok("stop_system_audio_capture");
}

TEST_F(SystemAudioCommandsTest, AStopThatTimesOutStillEmptiesTheState) {
    // The short stop limit makes the timeout come after 0.1 s, while the start keeps its generous
    // 5 s.
    use_host({}, {.start = 5s, .stop = 100ms});
    core.ok("start_system_audio_capture");
    // From here a closing stream blocks in the fake, so the stop cannot finish within its limit.
    host->hold_closes();
    EXPECT_EQ(
        core.error("stop_system_audio_capture"),
        error_of(ErrorKind::TranscriptionError, "System-audio capture did not shut down cleanly."));
    // The second stop finds nothing to stop instead of timing out again: the capture left the
    // state although its shutdown failed.
    EXPECT_EQ(core.error("stop_system_audio_capture"),
              error_of(ErrorKind::ValidationError, "No system-audio capture is running."));
    host->release_closes();
    // Waits until the late stream has really closed, so the capture started next does not overlap
    // it.
    EXPECT_TRUE(host->wait_for_closed_streams(1));
    core.ok("start_system_audio_capture");
    core.ok("stop_system_audio_capture");
}

// Two starts that overlap both pass the first check; the one that finishes second stops and
// deletes its own capture.
TEST_F(SystemAudioCommandsTest, OfTwoOverlappingStartsOneWinsAndTheOtherCleansUp) {
    // Holding the opens keeps both starts unfinished at once; without it the first could complete
    // before the second is even dispatched, and no overlap would occur.
    host->hold_opens();
    std::promise<Settlement> first, second;
    auto& router = core.core().router();
    router.dispatch("start_system_audio_capture", json::object(),
                    [&](Settlement s) { first.set_value(std::move(s)); });
    router.dispatch("start_system_audio_capture", json::object(),
                    [&](Settlement s) { second.set_value(std::move(s)); });
    // Two blocked opens prove that both starts are past the first check before either may go on.
    ASSERT_TRUE(host->wait_for_blocked_opens(2));
    host->release_opens();

    // Each get() blocks until the callback above has set its promise, so both starts have settled
    // before the files are counted.
    const Settlement results[] = {first.get_future().get(), second.get_future().get()};
    const int successes = (results[0].outcome == Settlement::Outcome::Ok) +
                          (results[1].outcome == Settlement::Outcome::Ok);
    ASSERT_EQ(successes, 1) << results[0].body << " / " << results[1].body;
    // Which start wins is left open, so the two results are told apart by their outcome and not by
    // the order of dispatch.
    const auto& loser = results[0].outcome == Settlement::Outcome::Ok ? results[1] : results[0];
    const auto& winner = results[0].outcome == Settlement::Outcome::Ok ? results[0] : results[1];
    EXPECT_EQ(json::parse(loser.body),
              error_of(ErrorKind::ValidationError, "A system-audio capture is already running."));
    const auto files = capture_files();
    // One file is left although both starts passed the first check, and it must be the one the
    // winner answered.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string(), json::parse(winner.body)["path"]);
    // The stop answers the winner's path, so the state holds the capture whose start succeeded.
    EXPECT_EQ(core.ok("stop_system_audio_capture")["path"], files[0].string());
}

}  // namespace
}  // namespace taliro
