// Transcription while recording against the built local service, of speech that a private
// PulseAudio server (the with-pulseaudio script) plays into a null sink whose monitor stands in for
// the microphone, and into the default sink for a meeting's other side.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "modules/transcription/live_sidecar.hpp"
#include "platform/local_cloud_service.hpp"
#include "support/audio.hpp"
#include "support/pulse_server.hpp"
#include "support/speech_suite.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::run_checked;
using testing::TestCore;
using testing::VoiceMicrophone;

// About twenty seconds of speech: two plays of it fill the first segment.
constexpr const char* kLiveSpeech =
    "Thank you all for joining today. We will look at the plan for the next release, the budget "
    "for the second half of the year, and the people we still need to hire. The release is due at "
    "the end of March, and the first tests begin next week. Please send your questions before "
    "Friday, so that we can answer them in the next meeting.";

// A core whose cloud is the built local service, registered, with live transcription on.
struct LiveCore {
    fs::path runtime;
    TestCore core;
    json credential;

    explicit LiveCore(const fs::path& root)
        : runtime(make_runtime(root)),
          core(StartMode::SingleCall, std::make_unique<LocalCloudService>(LocalCloudServiceOptions{
                                          .program = TALIRO_CLOUD_LOCAL_EXECUTABLE,
                                          .ffmpeg = testing::app_dir() / "ffmpeg",
                                          .runtime_dir = runtime})) {
        core.ok("cloud_ensure_registered");
        credential = core.ok("cloud_get_credential");
        core.ok("apply_live_transcription_settings", {{"enabled", true}});
    }

    static fs::path make_runtime(const fs::path& root) {
        fs::create_directories(root / "service");
        return root / "service";
    }

    json service() const {
        return {{"provider", "taliro-cloud"},
                {"model", "transcribing"},
                {"apiKey", credential["apiKey"]},
                {"endpoint", credential["endpoint"]},
                {"language", "en"}};
    }

    void start_live(const json& capture, std::string_view track) {
        json args = service();
        args["path"] = capture["path"];
        args["track"] = track;
        args["startedAtEpochMs"] = capture["startedAtEpochMs"];
        ASSERT_EQ(core.ok("start_live_transcription", args), true);
    }

    bool transcribed_live(std::string_view track) {
        for (const auto& [name, payload] : core.events().events())
            if (name == "live-transcript-segment" && payload.value("track", "") == track &&
                payload.value("state", "") == "done")
                return true;
        return false;
    }
};

// The track cut where its sidecar says, each segment sent alone after Stop as a file the user
// picked, the texts joined as the parts of one recording are. `sender` has recognised nothing yet,
// as the live core's service had not when the recording began: the built-in recogniser adapts to
// what it heard before, so only the same history gives the same words.
std::string segments_sent_after_stop(LiveCore& sender, const fs::path& track) {
    std::ifstream in(live_sidecar_path(track));
    const json sidecar = json::parse(in);
    std::string joined;
    int index = 0;
    for (const auto& segment : sidecar["segments"]) {
        const fs::path part = sender.core.temp_dir() / fmt::format("after_stop_{}.wav", index++);
        run_checked({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", track.string(), "-af",
                     fmt::format("atrim=start_sample={}:end_sample={}",
                                 segment["firstFrame"].get<std::uint64_t>(),
                                 segment["endFrame"].get<std::uint64_t>()),
                     "-c:a", "pcm_s16le", part.string()});
        json args = sender.service();
        args["filePath"] = part.string();
        args["maxFileSizeMb"] = 24;
        if (!joined.empty()) joined += "\n\n";
        joined += sender.core.ok("transcribe_audio", args)["text"].get<std::string>();
    }
    return joined;
}

class LiveTranscriptionPulseTest : public testing::SpeechSuite {
  protected:
    static void SetUpTestSuite() {
        if (!make_speech(kLiveSpeech)) return;
        // A second of silence after the speech: a pause where a segment may close.
        run_checked({"ffmpeg", "-nostdin", "-v", "error", "-i", speech().string(), "-af",
                     "apad=pad_dur=1", spoken().string()});
        s_microphone = new VoiceMicrophone;
    }
    static void TearDownTestSuite() {
        delete s_microphone;
        s_microphone = nullptr;
        drop_speech();
    }

    static fs::path spoken() { return files() / "spoken.wav"; }

    // Speaks into the microphone, and into the default sink as the other side of a meeting when
    // asked, a second's pause after each, until `heard` holds or three minutes have passed.
    template <typename Heard>
    static bool speak_until(Heard&& heard, bool other_side) {
        const auto deadline = std::chrono::steady_clock::now() + 3min;
        while (!heard()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            auto other = std::async(std::launch::async, [other_side] {
                if (other_side) run_checked({"paplay", spoken().string()});
            });
            run_checked({"paplay", "--device=voice", spoken().string()});
            other.get();
        }
        return true;
    }

  private:
    static inline VoiceMicrophone* s_microphone = nullptr;
};

TEST_F(LiveTranscriptionPulseTest, TextArrivesWhileRecordingAndEqualsTheSameSegmentsSentAfterStop) {
    LiveCore live(root.path());
    const json capture = live.core.ok("start_microphone_capture", {{"source", nullptr}});
    live.start_live(capture, "microphone");
    ASSERT_TRUE(speak_until([&] { return live.transcribed_live("microphone"); }, false))
        << "no live text before Stop";

    live.core.ok("stop_microphone_capture");
    const fs::path track = capture["path"].get<std::string>();
    const json transcript = live.core.ok("finish_live_transcription", {{"path", track.string()}});
    const std::string text = transcript["text"].get<std::string>();
    EXPECT_NE(text.find("release"), std::string::npos) << text;
    LiveCore after_stop(root / "after-stop");
    EXPECT_EQ(text, segments_sent_after_stop(after_stop, track));
}

TEST_F(LiveTranscriptionPulseTest, AMeetingsTwoSidesBothArriveWhileRecording) {
    LiveCore live(root.path());
    const json system = live.core.ok("start_system_audio_capture");
    const json microphone = live.core.ok("start_microphone_capture", {{"source", nullptr}});
    live.start_live(system, "system");
    live.start_live(microphone, "microphone");
    ASSERT_TRUE(speak_until(
        [&] { return live.transcribed_live("microphone") && live.transcribed_live("system"); },
        true))
        << "both speakers' text arrives before Stop";

    live.core.ok("stop_microphone_capture");
    live.core.ok("stop_system_audio_capture");
    const json both =
        live.core.ok("finish_live_meeting_transcription",
                     {{"micPath", microphone["path"]},
                      {"systemPath", system["path"]},
                      {"sysLeadMs", microphone["startedAtEpochMs"].get<std::int64_t>() -
                                        system["startedAtEpochMs"].get<std::int64_t>()}});
    for (const char* side : {"microphone", "other"}) {
        SCOPED_TRACE(side);
        EXPECT_NE(both[side]["text"].get<std::string>().find("release"), std::string::npos)
            << both[side];
    }
}

}  // namespace
}  // namespace taliro
