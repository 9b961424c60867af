// Captures through a real PulseAudio server that the with-pulseaudio script starts: its null
// sinks stand in for the speakers, and paplay plays speech into them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "support/audio.hpp"
#include "support/executable.hpp"
#include "support/headless_session.hpp"
#include "support/private_pulse_server.hpp"
#include "support/pulse_server.hpp"
#include "support/speech_suite.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::DefaultDevice;
using testing::HeadlessSession;
using testing::LoadedModule;
using testing::PrivateServer;
using testing::read_wav;
using testing::run_checked;
using testing::ServerAddress;
using testing::TempDir;

struct Sink {
    std::string name;
    std::string format;  // the server's name, such as "s16le"
    int channels = 0;
    int sample_rate = 0;
};

// The server's sinks, from lines such as "0<TAB>speakers<TAB>module<TAB>s16le 2ch
// 44100Hz<TAB>IDLE".
std::vector<Sink> sinks() {
    std::vector<Sink> found;
    std::istringstream lines(run_checked({"pactl", "list", "short", "sinks"}).stdout_data);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        Sink sink{.name = fields.at(1)};
        char format[32] = {};
        if (std::sscanf(fields.at(3).c_str(), "%31s %dch %dHz", format, &sink.channels,
                        &sink.sample_rate) != 3)
            throw std::runtime_error("unexpected sink line: " + line);
        sink.format = format;
        found.push_back(sink);
    }
    return found;
}

class SystemAudioCaptureTest : public testing::SpeechSuite {
  protected:
    static void SetUpTestSuite() {
        make_speech("Good morning everyone. Let us start with the quarterly numbers.");
    }
    static void TearDownTestSuite() { drop_speech(); }
};

// Whatever the sink's own sample format, the server hands the samples over in the one the file
// takes, so every sink that the support check accepts can be recorded.
TEST_F(SystemAudioCaptureTest, RecordsSpeechPlayedOnTheDefaultSinkInTheSinksLayout) {
    int recorded = 0;
    for (const Sink& sink : sinks()) {
        SCOPED_TRACE(sink.name + " " + sink.format);
        ++recorded;
        const DefaultDevice speakers(DefaultDevice::Kind::Sink, sink.name);
        HeadlessSession app(root.path());

        EXPECT_EQ(app.request("system_audio_support")["ok"],
                  (json{{"supported", true}, {"reason", nullptr}}));
        const auto started = app.request("start_system_audio_capture");
        ASSERT_TRUE(started.contains("ok")) << started;
        run_checked({"paplay", speech().string()});
        const auto stopped = app.request("stop_system_audio_capture");
        ASSERT_TRUE(stopped.contains("ok")) << stopped << app.standard_error();
        EXPECT_EQ(stopped["ok"]["path"], started["ok"]["path"]);
        EXPECT_EQ(stopped["ok"]["startedAtEpochMs"], started["ok"]["startedAtEpochMs"]);

        const auto wav = read_wav(stopped["ok"]["path"].get<std::string>());
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->format_tag, 1);
        EXPECT_EQ(wav->bits_per_sample, 16);
        EXPECT_EQ(wav->channels, sink.channels);
        EXPECT_EQ(wav->sample_rate, static_cast<std::uint32_t>(sink.sample_rate));
        EXPECT_EQ(wav->data_size, wav->samples.size() * 2);
        const double seconds =
            static_cast<double>(wav->samples.size()) / wav->channels / wav->sample_rate;
        EXPECT_GT(seconds, 0.8 * speech_seconds());

        // Speech, not silence, and the reported peak is the file's.
        const int peak = testing::peak_of(wav->samples);
        EXPECT_GT(peak, 32768 / 4);
        EXPECT_NEAR(stopped["ok"]["peak"].get<double>(), peak / 32767.0, 0.01);
        EXPECT_EQ(app.finish(), 0);
    }
    EXPECT_EQ(recorded, 3) << "the server should offer a 16-bit, a float and a 32-bit sink";
}

// A call that plays to another output than the default: the meeting records that output's monitor,
// and the default output, silent here, is left alone.
TEST_F(SystemAudioCaptureTest, RecordsTheOutputNamedInsteadOfTheDefaultOne) {
    const LoadedModule headset({"module-null-sink", "sink_name=headset"});
    HeadlessSession app(root.path());
    const auto started = app.request("start_system_audio_capture", {{"output", "headset"}});
    ASSERT_TRUE(started.contains("ok")) << started;
    run_checked({"paplay", "--device=headset", speech().string()});
    const auto stopped = app.request("stop_system_audio_capture");
    ASSERT_TRUE(stopped.contains("ok")) << stopped << app.standard_error();
    const auto wav = read_wav(stopped["ok"]["path"].get<std::string>());
    ASSERT_TRUE(wav);
    EXPECT_GT(testing::peak_of(wav->samples), 32768 / 4) << "the named output was not recorded";
    EXPECT_EQ(app.finish(), 0);
}

// Unplugged speakers: the server ends the recording, which closes the file at once and is logged,
// and the stop still answers the file and says why it ended.
TEST_F(SystemAudioCaptureTest, ASinkThatVanishesMidCaptureIsLoggedAndTheFileKept) {
    std::optional<LoadedModule> unplugged(
        std::in_place, std::vector<std::string>{"module-null-sink", "sink_name=unplugged"});
    const DefaultDevice speakers(DefaultDevice::Kind::Sink, "unplugged");
    HeadlessSession app(root.path());
    const auto started = app.request("start_system_audio_capture");
    ASSERT_TRUE(started.contains("ok")) << started;
    unplugged.reset();
    speakers.set(sinks().front().name);

    const auto stopped = app.request("stop_system_audio_capture");
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_EQ(stopped["ok"]["path"], started["ok"]["path"]);
    const auto ended = stopped["ok"]["endedEarly"];
    ASSERT_TRUE(ended.is_object()) << stopped;
    EXPECT_TRUE(std::regex_match(ended["message"].get<std::string>(),
                                 std::regex("The output device \".*\" was disconnected, so what "
                                            "it plays is no longer recorded\\.")))
        << ended;
    const auto wav = read_wav(stopped["ok"]["path"].get<std::string>());
    ASSERT_TRUE(wav);
    EXPECT_EQ(ended["recordedMs"], wav->samples.size() / wav->channels * 1000 / wav->sample_rate);
    EXPECT_EQ(app.finish(), 0);
    EXPECT_NE(app.standard_error().find("[taliro-companion] system-audio capture ended early: "
                                        "The output device "),
              std::string::npos)
        << app.standard_error();
}

// A session killed mid-capture, as by a crash: the file is a WAV that ffmpeg reads, missing at most
// the last second or two, and the next start keeps it for recovery.
TEST_F(SystemAudioCaptureTest, ACaptureKilledMidWayIsReadableAndOfferedAtTheNextStart) {
    const DefaultDevice speakers(DefaultDevice::Kind::Sink, sinks().front().name);
    HeadlessSession app(root.path());
    const auto started = app.request("start_system_audio_capture");
    ASSERT_TRUE(started.contains("ok")) << started;
    const auto began = std::chrono::steady_clock::now();
    run_checked({"paplay", speech().string()});
    const std::chrono::duration<double> played = std::chrono::steady_clock::now() - began;
    // Killed once the whole speech is on disk, however far a busy machine lets the writer lag.
    const std::string path = started["ok"]["path"].get<std::string>();
    const auto seconds_on_disk = [&] {
        const auto wav = read_wav(path);
        return wav && wav->byte_rate > 0 ? static_cast<double>(wav->data_size) / wav->byte_rate
                                         : 0.0;
    };
    ASSERT_TRUE(testing::wait_until([&] { return seconds_on_disk() >= played.count(); },
                                    std::chrono::seconds(20)))
        << "after " << played.count() << " s of speech the file holds " << seconds_on_disk()
        << " s";
    const std::chrono::duration<double> recorded = std::chrono::steady_clock::now() - began;
    app.kill();

    EXPECT_EQ(run_checked({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"})
                  .stderr_data,
              "");
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    const double seconds = static_cast<double>(wav->data_size) / wav->byte_rate;
    EXPECT_GE(seconds, recorded.count() - 2.0) << "recorded for " << recorded.count() << " s";
    EXPECT_LE(wav->data_size, wav->samples.size() * 2);
    EXPECT_GT(testing::peak_of(wav->samples), 32768 / 4);

    HeadlessSession next(root.path());
    const auto offered = next.request("find_recoverable_recording");
    ASSERT_TRUE(offered["ok"].is_object()) << offered << next.standard_error();
    EXPECT_EQ(offered["ok"]["path"], path);
    EXPECT_NEAR(offered["ok"]["durationSeconds"].get<double>(), seconds, 0.1);
    EXPECT_EQ(next.finish(), 0);
}

// The sound server dies mid-capture: stop answers at once with the recording so far and says
// why it ended, the file left is a readable WAV, and a later start says that no server is there.
TEST_F(SystemAudioCaptureTest, ASoundServerKilledMidCaptureLeavesAReadableFile) {
    PrivateServer server;
    const ServerAddress address(server.address());
    HeadlessSession app(root.path());
    const auto started = app.request("start_system_audio_capture");
    ASSERT_TRUE(started.contains("ok")) << started << app.standard_error();
    testing::run_checked({"paplay", "-s", server.address(), speech().string()});
    server.kill();
    // The stop tells why the capture ended only once the capture has noticed.
    ASSERT_TRUE(testing::wait_until(
        [&] { return app.standard_error().find("capture ended early") != std::string::npos; },
        std::chrono::seconds(20)))
        << "the capture did not notice the server's end: " << app.standard_error();

    const auto stopped = app.request("stop_system_audio_capture");
    const std::string path = started["ok"]["path"].get<std::string>();
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_EQ(stopped["ok"]["path"], path);
    EXPECT_TRUE(stopped["ok"]["endedEarly"]["message"].get<std::string>().starts_with(
        "The sound server stopped, so what the output device \""))
        << stopped;
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav) << "the recording so far is not a readable WAV";
    EXPECT_EQ(wav->data_size, wav->samples.size() * 2);
    EXPECT_GT(testing::peak_of(wav->samples), 32768 / 4);
    EXPECT_EQ(
        testing::run_checked({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"})
            .stderr_data,
        "");

    EXPECT_EQ(app.request("system_audio_support")["ok"]["supported"], false);
    EXPECT_EQ(app.request("start_system_audio_capture"),
              (json{{"id", 4},
                    {"error",
                     {{"type", "TranscriptionError"},
                      {"message", "No default audio output device found."}}}}));
    EXPECT_EQ(app.finish(), 0);
    EXPECT_NE(app.standard_error().find("[taliro-companion] system-audio capture ended early: "
                                        "The sound server stopped"),
              std::string::npos)
        << app.standard_error();
}

TEST_F(SystemAudioCaptureTest, WithoutASoundServerSupportSaysWhatIsMissing) {
    const std::map<std::string, std::optional<std::string>> no_server = {
        {"PULSE_SERVER", "unix:" + (root / "no-server").string()}};
    const auto support =
        testing::run_app(root.path(), {"invoke", "system_audio_support"}, {}, no_server);
    ASSERT_EQ(support.exit_code, 0) << support.stderr_data;
    EXPECT_EQ(json::parse(support.stdout_data),
              (json{{"supported", false},
                    {"reason",
                     "Meeting recording needs to record what this computer plays, which is not "
                     "possible here. No PulseAudio or PipeWire sound server is reachable "
                     "(Connection refused)."}}));

    const auto start =
        testing::run_app(root.path(), {"invoke", "start_system_audio_capture"}, {}, no_server);
    EXPECT_EQ(start.exit_code, 1);
    EXPECT_EQ(json::parse(start.stdout_data),
              (json{{"type", "TranscriptionError"},
                    {"message", "No default audio output device found."}}));
}

}  // namespace
}  // namespace taliro
