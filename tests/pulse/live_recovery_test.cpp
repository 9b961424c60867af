// A recording transcribed while it is made, killed mid-way: the core records the microphone of a
// private PulseAudio server (the with-pulseaudio script starts it; a null sink's monitor behind a
// remap source stands in for the microphone, and paplay speaks into that sink), the local cloud
// service transcribes it, and its ledger tells what each second of audio cost.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud_local/ledger.hpp"
#include "cloud_local/tariff.hpp"
#include "modules/capture/wav_writer.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "support/headless_session.hpp"
#include "support/local_cloud_process.hpp"
#include "support/pulse_server.hpp"
#include "support/speech_suite.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessSession;
using testing::LocalCloudProcess;
using testing::run_checked;
using testing::TempDir;
using testing::VoiceMicrophone;

// Speaks the suite's sentence into the microphone again and again until it goes.
class Speaking {
  public:
    explicit Speaking(fs::path speech)
        : m_player([speech = std::move(speech)](const std::stop_token& stop) {
              // A player that fails ends the speaking; the wait for text then says so.
              try {
                  while (!stop.stop_requested())
                      run_checked({"paplay", "--device=voice", speech.string()});
              } catch (const std::exception& error) {
                  std::fprintf(stderr, "paplay failed: %s\n", error.what());
              }
          }) {}

  private:
    std::jthread m_player;
};

std::string registered_key(const std::string& base_url) {
    httplib::Client client(base_url);
    const auto registered = client.Post("/api/register", "{}", "application/json");
    if (!registered) throw std::runtime_error("registration failed");
    return json::parse(registered->body)["litellm_key"];
}

// The segments of the track's sidecar that hold their text; 0 while there is none.
std::size_t transcribed_segments(const fs::path& track) {
    std::error_code ec;
    if (!fs::exists(live_sidecar_path(track), ec)) return 0;
    const json sidecar = json::parse(testing::read_bytes(live_sidecar_path(track)), nullptr, false);
    if (!sidecar.is_object() || !sidecar["segments"].is_array()) return 0;
    std::size_t count = 0;
    for (const auto& segment : sidecar["segments"])
        if (segment.contains("transcript") && !segment["transcript"].is_null()) ++count;
    return count;
}

// The seconds of audio the account was charged for, over all its transcriptions.
double charged_seconds(const fs::path& ledger_file, const std::string& key) {
    auto ledger = cloud_local::Ledger::open(ledger_file);
    if (!ledger) throw std::runtime_error(ledger.error());
    const auto account = (*ledger)->account_for_key(key);
    if (!account || !*account) throw std::runtime_error("no account for the key");
    const auto entries = (*ledger)->entries(**account);
    if (!entries) throw std::runtime_error(entries.error());
    cloud_local::Micros charged = 0;
    for (const auto& entry : *entries)
        if (entry.purpose == "transcription") charged -= entry.amount;
    return static_cast<double>(charged) * 60.0 /
           static_cast<double>(cloud_local::kTranscriptionPerMinute);
}

class LiveRecoveryTest : public testing::SpeechSuite {
  protected:
    static void SetUpTestSuite() {
        if (!make_speech("Thank you all for joining. Here is the plan for the next release."))
            return;
        // A second of silence after each sentence: the pause a segment closes in.
        run_checked({"ffmpeg", "-nostdin", "-v", "error", "-i", speech().string(), "-af",
                     "apad=pad_dur=1", paused_speech().string()});
        s_microphone = new VoiceMicrophone;
    }
    static void TearDownTestSuite() {
        delete s_microphone;
        s_microphone = nullptr;
        drop_speech();
    }

    static fs::path paused_speech() { return files() / "paused_speech.wav"; }

  private:
    static inline VoiceMicrophone* s_microphone = nullptr;
};

// Killed once a segment has its text (and before the next could close, so no request is under
// way), the recording is offered at the next start with that text, and Transcribe sends only the
// rest: the service charges each recorded second once.
TEST_F(LiveRecoveryTest, AKilledRecordingKeepsItsTextAndTranscribeSendsOnlyTheRest) {
    const TempDir cloud_data;
    LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, cloud_data.path());
    const std::string key = registered_key(service.base_url());
    const json service_args = {{"provider", "taliro-cloud"},
                               {"model", "transcribing"},
                               {"apiKey", key},
                               {"endpoint", service.base_url() + "/v1"},
                               {"language", "en"}};

    HeadlessSession app(root.path());
    ASSERT_EQ(app.request("apply_live_transcription_settings", {{"enabled", true}})["ok"], true);
    const auto started = app.request("start_microphone_capture");
    ASSERT_TRUE(started.contains("ok")) << started;
    const fs::path track = started["ok"]["path"].get<std::string>();
    json live = service_args;
    live["path"] = track.string();
    live["track"] = "microphone";
    live["startedAtEpochMs"] = started["ok"]["startedAtEpochMs"];
    ASSERT_EQ(app.request("start_live_transcription", live)["ok"], true) << app.standard_error();
    {
        const Speaking speaking(paused_speech());
        ASSERT_TRUE(testing::wait_until([&] { return transcribed_segments(track) >= 1; }, 240s))
            << "no segment was transcribed while recording\n"
            << app.standard_error();
        app.kill();
    }
    const auto layout = capture::read_wav_layout(track);
    ASSERT_TRUE(layout);
    const double recorded = static_cast<double>(layout->frame_count()) / layout->sample_rate;
    const double charged_live = charged_seconds(cloud_data / "ledger.sqlite3", key);

    HeadlessSession next(root.path());
    const auto offered = next.request("find_recoverable_recording");
    ASSERT_TRUE(offered["ok"].is_object()) << offered << next.standard_error();
    EXPECT_EQ(offered["ok"]["path"], track.string());
    const double so_far = offered["ok"]["transcribedSeconds"].get<double>();
    EXPECT_GT(so_far, 0);
    EXPECT_NEAR(so_far, charged_live, 0.1) << "the text so far is what was paid for";
    ASSERT_FALSE(offered["ok"]["textSoFar"].empty());
    const std::string first_text = offered["ok"]["textSoFar"][0]["transcript"]["text"];
    EXPECT_NE(first_text, "");

    json transcribe = service_args;
    transcribe["filePath"] = track.string();
    transcribe["maxFileSizeMb"] = 24;
    const auto transcript = next.request("transcribe_audio", transcribe);
    ASSERT_TRUE(transcript.contains("ok")) << transcript << next.standard_error();
    EXPECT_TRUE(transcript["ok"]["text"].get<std::string>().starts_with(first_text));

    const double charged = charged_seconds(cloud_data / "ledger.sqlite3", key);
    std::printf(
        "[ figures  ] recorded %.2f s; %.2f s transcribed before the kill, %.2f s charged in all\n",
        recorded, so_far, charged);
    // Each upload's seconds round up to a millisecond or so; a second sent twice would show.
    EXPECT_NEAR(charged, recorded, 0.1) << "charged seconds against the recording's length";
    EXPECT_EQ(next.finish(), 0);
}

}  // namespace
}  // namespace taliro
