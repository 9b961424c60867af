// Records the microphone through a real PulseAudio server that the with-pulseaudio script starts:
// a null sink's monitor behind a remap source stands in for the microphone, and paplay speaks
// into that sink.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/audio.hpp"
#include "support/executable.hpp"
#include "support/headless_session.hpp"
#include "support/pulse_server.hpp"
#include "support/speech_suite.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using std::chrono::steady_clock;
using testing::DefaultDevice;
using testing::HeadlessSession;
using testing::LoadedModule;
using testing::read_wav;
using testing::run_checked;
using testing::TempDir;
using testing::VoiceMicrophone;

double seconds_since(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// The length of an audio file as ffprobe reads it.
double probed_seconds(const std::string& path) {
    const auto probe = run_checked(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    return std::strtod(probe.stdout_data.c_str(), nullptr);
}

// Whether ffmpeg decodes the whole file without a complaint.
std::string decode_errors(const std::string& path) {
    return run_checked({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"})
        .stderr_data;
}

std::uintmax_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Waits until the file at `path` holds more than `bytes`, polling it, at most ten seconds; false
// when it did not grow. The recording writes at least once a second of audio, so a file that
// grows past its length at a switch holds samples the stream delivered after it.
bool wait_until_longer(const std::filesystem::path& path, std::uintmax_t bytes) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (file_size_or_zero(path) <= bytes) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Busy work on two processors beside the test, as on a loaded two-core machine, until it goes.
class BusyMachine {
  public:
    BusyMachine() {
        for (int i = 0; i < 2; ++i)
            m_workers.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    ~BusyMachine() {
        m_stop = true;
        for (std::thread& worker : m_workers) worker.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
};

// Milliseconds since the epoch on the wall clock, on which recordings date their first sample.
double epoch_ms_now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class MicrophoneCaptureTest : public testing::SpeechSuite {
  protected:
    static void SetUpTestSuite() {
        if (!make_speech("Thank you all for joining. Here is the plan for the next release."))
            return;
        s_microphone = new VoiceMicrophone;
    }
    static void TearDownTestSuite() {
        delete s_microphone;
        s_microphone = nullptr;
        drop_speech();
    }

    // Speaks into the microphone, returning when the speech has been played.
    static void speak() { run_checked({"paplay", "--device=voice", speech().string()}); }

  private:
    static inline VoiceMicrophone* s_microphone = nullptr;
};

TEST_F(MicrophoneCaptureTest, ListsTheMicrophoneButNoMonitorAndSaysItIsSupported) {
    HeadlessSession app(root.path());
    EXPECT_EQ(app.request("microphone_support")["ok"],
              (json{{"supported", true}, {"reason", nullptr}}));
    const auto listed = app.request("list_microphones")["ok"];
    ASSERT_TRUE(listed.is_array()) << listed;
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["name"], "microphone");
    EXPECT_EQ(listed[0]["isDefault"], true);
    EXPECT_TRUE(listed[0]["description"].is_string());
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(MicrophoneCaptureTest, RecordsTheSpeechWithItsLengthAndPeak) {
    HeadlessSession app(root.path());
    const auto began = steady_clock::now();
    const auto started = app.request("start_microphone_capture");
    ASSERT_TRUE(started.contains("ok")) << started << app.standard_error();
    EXPECT_EQ(started["ok"]["source"], "microphone");
    EXPECT_EQ(started["ok"]["warning"], nullptr);
    speak();
    const auto level = app.request("microphone_level")["ok"]["level"].get<double>();
    EXPECT_GE(level, 0.0);
    EXPECT_LE(level, 1.0);
    const auto stopped = app.request("stop_microphone_capture");
    const double recorded = seconds_since(began);
    ASSERT_TRUE(stopped.contains("ok")) << stopped << app.standard_error();
    EXPECT_EQ(stopped["ok"]["path"], started["ok"]["path"]);
    EXPECT_EQ(stopped["ok"]["startedAtEpochMs"], started["ok"]["startedAtEpochMs"]);
    EXPECT_EQ(app.request("microphone_level")["ok"]["level"], 0);

    const std::string path = stopped["ok"]["path"].get<std::string>();
    EXPECT_EQ(decode_errors(path), "");
    const double seconds = probed_seconds(path);
    EXPECT_GT(seconds, speech_seconds()) << "the speech lasts " << speech_seconds() << " s";
    EXPECT_LE(seconds, recorded);
    EXPECT_NEAR(stopped["ok"]["durationMs"].get<double>() / 1000.0, seconds, 0.05);
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sample_rate, 44100u);
    const int peak = testing::peak_of(wav->samples);
    EXPECT_GT(peak, 32768 / 4) << "speech, not silence";
    EXPECT_NEAR(stopped["ok"]["peak"].get<double>(), peak / 32767.0, 0.01);
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(MicrophoneCaptureTest, AnUnknownSourceRecordsTheDefaultAndCapturesAreOneAtATime) {
    HeadlessSession app(root.path());
    EXPECT_EQ(
        app.request("stop_microphone_capture")["error"],
        (json{{"type", "ValidationError"}, {"message", "No microphone capture is running."}}));
    // A monitor is no microphone, even though the server would record it.
    const auto started = app.request("start_microphone_capture", {{"source", "voice.monitor"}});
    ASSERT_TRUE(started.contains("ok")) << started;
    EXPECT_EQ(started["ok"]["source"], "microphone");
    EXPECT_EQ(started["ok"]["warning"],
              "The chosen microphone is not available; recording from the default microphone "
              "instead.");
    EXPECT_EQ(app.request("start_microphone_capture")["error"],
              (json{{"type", "ValidationError"},
                    {"message", "A microphone capture is already running."}}));
    speak();
    const auto stopped = app.request("stop_microphone_capture");
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_GT(stopped["ok"]["peak"].get<double>(), 0.25);
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(MicrophoneCaptureTest, WithoutASoundServerNothingIsSupportedOrListed) {
    const std::map<std::string, std::optional<std::string>> no_server = {
        {"PULSE_SERVER", "unix:" + (root / "no-server").string()}};
    const auto invoke = [&](const char* command) {
        return testing::run_app(root.path(), {"invoke", command}, {}, no_server);
    };
    const auto support = invoke("microphone_support");
    ASSERT_EQ(support.exit_code, 0) << support.stderr_data;
    EXPECT_EQ(json::parse(support.stdout_data),
              (json{{"supported", false},
                    {"reason",
                     "No PulseAudio or PipeWire sound server is reachable (Connection "
                     "refused)."}}));
    const auto list = invoke("list_microphones");
    ASSERT_EQ(list.exit_code, 0) << list.stderr_data;
    EXPECT_EQ(list.stdout_data, "[]\n");
    const auto start = invoke("start_microphone_capture");
    EXPECT_EQ(start.exit_code, 1);
    EXPECT_EQ(json::parse(start.stdout_data)["type"], "TranscriptionError");
}

// The application killed mid-recording, as by a crash: the file is a WAV that ffmpeg reads,
// missing at most the last two seconds, and the next start offers it for recovery.
TEST_F(MicrophoneCaptureTest, ARecordingKilledMidWayIsReadableAndOfferedAtTheNextStart) {
    HeadlessSession app(root.path());
    const auto started = app.request("start_microphone_capture");
    ASSERT_TRUE(started.contains("ok")) << started;
    const auto began = steady_clock::now();
    speak();
    std::this_thread::sleep_until(began + std::chrono::seconds(5));
    const double recorded = seconds_since(began);
    app.kill();

    const std::string path = started["ok"]["path"].get<std::string>();
    EXPECT_EQ(decode_errors(path), "");
    const double kept = probed_seconds(path);
    std::printf(
        "[ figures  ] killed after %.2f s of recording: the file holds %.2f s, %.2f s lost\n",
        recorded, kept, recorded - kept);
    EXPECT_GE(kept, recorded - 2.0) << "recorded for " << recorded << " s";
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(testing::peak_of(wav->samples), 32768 / 4);

    HeadlessSession next(root.path());
    const auto offered = next.request("find_recoverable_recording");
    ASSERT_TRUE(offered["ok"].is_object()) << offered << next.standard_error();
    EXPECT_EQ(offered["ok"]["path"], path);
    EXPECT_NEAR(offered["ok"]["durationSeconds"].get<double>(), kept, 0.1);
    EXPECT_EQ(next.finish(), 0);
}

// A meeting killed mid-way leaves both of its sides readable, and the next start offers the two
// together, lined up exactly as a normal stop would have: by the starts stamped in their files.
TEST_F(MicrophoneCaptureTest, AMeetingKilledMidWayIsOfferedWithBothSidesLinedUp) {
    HeadlessSession app(root.path());
    const auto system = app.request("start_system_audio_capture");
    const auto microphone = app.request("start_microphone_capture");
    ASSERT_TRUE(microphone.contains("ok") && system.contains("ok")) << microphone << system;
    const auto began = steady_clock::now();
    speak();
    run_checked({"paplay", speech().string()});
    const double recorded = seconds_since(began);
    app.kill();

    for (const auto& side : {microphone, system}) {
        const std::string path = side["ok"]["path"].get<std::string>();
        SCOPED_TRACE(path);
        EXPECT_EQ(decode_errors(path), "");
        EXPECT_GE(probed_seconds(path), recorded - 2.0);
        EXPECT_GT(testing::peak_of(read_wav(path)->samples), 32768 / 4);
    }

    HeadlessSession next(root.path());
    const auto offered = next.request("find_recoverable_recording");
    ASSERT_TRUE(offered["ok"].is_object()) << offered << next.standard_error();
    EXPECT_EQ(offered["ok"]["path"], microphone["ok"]["path"]);
    EXPECT_EQ(offered["ok"]["systemPath"], system["ok"]["path"]);
    const auto lead = microphone["ok"]["startedAtEpochMs"].get<std::int64_t>() -
                      system["ok"]["startedAtEpochMs"].get<std::int64_t>();
    EXPECT_EQ(offered["ok"]["sysLeadMs"], lead);
    const auto mixed =
        next.request("mix_meeting_audio", {{"micPath", offered["ok"]["path"]},
                                           {"systemPath", offered["ok"]["systemPath"]},
                                           {"sysLeadMs", offered["ok"]["sysLeadMs"]}});
    ASSERT_TRUE(mixed.contains("ok")) << mixed << next.standard_error();
    EXPECT_GE(probed_seconds(mixed["ok"].get<std::string>()), recorded - 2.0);
    EXPECT_EQ(next.finish(), 0);
}

// How long a recording speaks: its 100 ms windows that reach a tenth of full scale.
double speaking_seconds(const testing::WavFile& wav) {
    const auto window = static_cast<std::ptrdiff_t>(wav.sample_rate / 10 * wav.channels);
    int loud = 0;
    for (auto at = wav.samples.begin(); wav.samples.end() - at >= window; at += window)
        if (testing::peak_of({at, at + window}) > 32768 / 10) ++loud;
    return loud / 10.0;
}

// The description the sound server gives a microphone, as list_microphones answers it.
std::string description_of(HeadlessSession& app, const std::string& name) {
    const auto listed = app.request("list_microphones");
    for (const auto& source : listed["ok"])
        if (source["name"] == name) return source["description"].get<std::string>();
    return "";
}

// A chosen microphone unplugged mid-way (its remap source unloaded): the page hears of it at
// once, and the stop still answers, with the same early end, a WAV that holds what was
// recorded up to then.
TEST_F(MicrophoneCaptureTest, AChosenMicrophoneUnpluggedMidwayEndsTheRecordingWithWhatItHeld) {
    std::optional<LoadedModule> desk_microphone(
        std::in_place, std::vector<std::string>{"module-remap-source", "master=voice.monitor",
                                                "source_name=desk_microphone"});
    HeadlessSession app(root.path());
    const std::string description = description_of(app, "desk_microphone");
    ASSERT_FALSE(description.empty());
    // Before the start, so that no recording can be longer than the time since.
    const auto began = steady_clock::now();
    const auto started = app.request("start_microphone_capture", {{"source", "desk_microphone"}});
    ASSERT_TRUE(started.contains("ok")) << started << app.standard_error();
    EXPECT_EQ(started["ok"]["source"], "desk_microphone");
    speak();
    desk_microphone.reset();
    const double unplugged_after = seconds_since(began);

    const auto ended = app.wait_for_event("microphone-ended");
    EXPECT_EQ(ended["message"], "The microphone \"" + description + "\" was disconnected.");
    const auto recorded_ms = ended["recordedMs"].get<double>();
    EXPECT_GE(recorded_ms / 1000.0, speech_seconds());
    EXPECT_LE(recorded_ms / 1000.0, unplugged_after);
    EXPECT_EQ(app.request("microphone_level")["ok"]["level"], 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = app.request("stop_microphone_capture");
    ASSERT_TRUE(stopped.contains("ok")) << stopped << app.standard_error();
    EXPECT_EQ(stopped["ok"]["path"], started["ok"]["path"]);
    EXPECT_EQ(stopped["ok"]["endedEarly"], ended);
    EXPECT_EQ(stopped["ok"]["durationMs"], ended["recordedMs"]);
    const std::string path = stopped["ok"]["path"].get<std::string>();
    EXPECT_EQ(decode_errors(path), "");
    EXPECT_NEAR(probed_seconds(path), recorded_ms / 1000.0, 0.01);
    EXPECT_GT(testing::peak_of(read_wav(path)->samples), 32768 / 4) << "the speech is kept";
    EXPECT_EQ(app.finish(), 0);
}

// Recording the default microphone while the default changes, by choice or because the default
// device was unplugged, on a busy machine: the recording goes on from the new default into the
// same file, in its format, the page hears where it now comes from, and the file keeps to the
// wall clock, with silence for the seconds the server took to deliver from the new microphone
// (its idle null sink renders in long blocks), so that it ends when the stop ended it.
TEST_F(MicrophoneCaptureTest, TheDefaultMicrophoneChangedMidwayIsFollowedIntoTheSameFile) {
    // A second voice in another format, which the server converts to the file's.
    const LoadedModule voice2({"module-null-sink", "sink_name=voice2", "rate=48000", "channels=2"});
    struct Case {
        std::string name;
        bool unplug;  // the first default goes; else the default is set to the second
    };
    for (const Case& c : {Case{"default set to another", false}, Case{"default unplugged", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<LoadedModule> first(
            std::in_place, std::vector<std::string>{"module-remap-source", "master=voice.monitor",
                                                    "source_name=first_microphone"});
        const LoadedModule second(
            {"module-remap-source", "master=voice2.monitor", "source_name=second_microphone"});
        const DefaultDevice default_source(DefaultDevice::Kind::Source, "first_microphone");
        HeadlessSession app(root.path());
        const BusyMachine busy;
        const auto began = steady_clock::now();
        const auto started = app.request("start_microphone_capture", {{"source", nullptr}});
        ASSERT_TRUE(started.contains("ok")) << started << app.standard_error();
        EXPECT_EQ(started["ok"]["source"], "first_microphone");
        speak();

        if (c.unplug)
            first.reset();
        else
            default_source.set("second_microphone");
        const std::string now_default = run_checked({"pactl", "get-default-source"}).stdout_data;
        const std::string new_source = now_default.substr(0, now_default.find('\n'));
        ASSERT_NE(new_source, "first_microphone");
        const std::string path = started["ok"]["path"].get<std::string>();
        const auto switched = app.wait_for_event("microphone-switched");
        const std::uintmax_t at_switch = file_size_or_zero(path);
        EXPECT_EQ(switched,
                  (json{{"source", new_source},
                        {"message", "The default microphone changed; recording continues from " +
                                        description_of(app, new_source) + "."}}));
        // The speech after the switch only once the new microphone delivers, however long the
        // server takes to move the recording there.
        ASSERT_TRUE(wait_until_longer(path, at_switch))
            << "no samples after the switch within ten seconds" << app.standard_error();
        run_checked({"paplay",
                     new_source == "second_microphone" ? "--device=voice2" : "--device=voice",
                     speech().string()});
        const double stopping_at = epoch_ms_now();
        const auto stopped = app.request("stop_microphone_capture");
        const double stopped_at = epoch_ms_now();
        const double recorded = seconds_since(began);
        ASSERT_TRUE(stopped.contains("ok")) << stopped << app.standard_error();
        EXPECT_EQ(stopped["ok"]["path"], started["ok"]["path"]);
        EXPECT_EQ(stopped["ok"]["endedEarly"], nullptr);
        // Where the file ends on the wall clock, against the stop's request and answer.
        const double ends_at = started["ok"]["startedAtEpochMs"].get<double>() +
                               stopped["ok"]["durationMs"].get<double>();

        EXPECT_EQ(decode_errors(path), "");
        const double seconds = probed_seconds(path);
        const auto wav = read_wav(path);
        ASSERT_TRUE(wav);
        const double spoken = speaking_seconds(*wav);
        std::printf(
            "[ figures  ] %s: recorded for %.2f s; the file holds %.2f s, %.2f s of them speech "
            "(%.2f s spoken, on each side of the switch), and ends %.0f ms before the stop was "
            "asked for, which took %.0f ms\n",
            c.name.c_str(), recorded, seconds, spoken, speaking_seconds(*read_wav(speech())),
            stopping_at - ends_at, stopped_at - stopping_at);
        EXPECT_LE(seconds, recorded);
        // Seconds short without the silence. The stop itself loses what was still on its way, a
        // few hundred milliseconds at most on a busy machine; the silence may run long by what
        // the new source still held back when it first delivered, which its null sink's long
        // blocks make a tenth of a second here, and a busy machine up to a few tenths.
        EXPECT_GE(ends_at, stopping_at - 500.0);
        EXPECT_LE(ends_at, stopped_at + 400.0);
        // Both speeches, the one after the switch from the new microphone, in the file's format.
        EXPECT_GE(spoken, 1.8 * speaking_seconds(*read_wav(speech())));
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->sample_rate, 44100u);
        EXPECT_EQ(app.finish(), 0);
    }
}

// Where a short loud click lies in a recording: the first frame from `from` whose sample is above
// a third of full scale.
std::optional<std::size_t> click_frame(const std::vector<std::int16_t>& samples, int channels,
                                       int channel, std::size_t from = 0) {
    for (std::size_t i = from * channels + channel; i < samples.size(); i += channels)
        if (std::abs(samples[i]) > 32768 / 3) return i / channels;
    return std::nullopt;
}

// A WAV file of 1.2 s that clicks once, 0.4 s in.
void make_click(const std::filesystem::path& click) {
    run_checked({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "aevalsrc='if(between(t,0.4,0.402),0.9,0)':s=44100:d=1.2", "-ac", "2", "-c:a",
                 "pcm_s16le", click.string()});
}

// One click, played once into the speakers, reaches both sides of a meeting at the same moment:
// the system audio through the speakers' monitor, the microphone through a remap source on that
// same monitor. After the mix with the offset of the two start times, the click lies at the same
// place in both channels.
TEST_F(MicrophoneCaptureTest, AMeetingsTwoSidesLineUpInTheMix) {
    const DefaultDevice speakers(DefaultDevice::Kind::Sink, "speakers_s16");
    const LoadedModule meeting_microphone(
        {"module-remap-source", "master=speakers_s16.monitor", "source_name=meeting_microphone"});
    const auto click = files() / "click.wav";
    make_click(click);

    HeadlessSession app(root.path());
    const auto system = app.request("start_system_audio_capture");
    ASSERT_TRUE(system.contains("ok")) << system << app.standard_error();
    // The page starts the two sides one after the other, not at one moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto microphone =
        app.request("start_microphone_capture", {{"source", "meeting_microphone"}});
    ASSERT_TRUE(microphone.contains("ok")) << microphone << app.standard_error();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run_checked({"paplay", "--device=speakers_s16", click.string()});
    const auto mic_stop = app.request("stop_microphone_capture");
    const auto sys_stop = app.request("stop_system_audio_capture");
    ASSERT_TRUE(mic_stop.contains("ok") && sys_stop.contains("ok")) << mic_stop << sys_stop;

    const std::string mic_path = mic_stop["ok"]["path"].get<std::string>();
    const std::string sys_path = sys_stop["ok"]["path"].get<std::string>();
    const auto mic_start = mic_stop["ok"]["startedAtEpochMs"].get<std::int64_t>();
    const auto sys_start = sys_stop["ok"]["startedAtEpochMs"].get<std::int64_t>();

    // Each side on its own: the click's wall-clock time by that side's start time.
    const auto mic_wav = read_wav(mic_path);
    const auto sys_wav = read_wav(sys_path);
    ASSERT_TRUE(mic_wav && sys_wav);
    const auto mic_click = click_frame(mic_wav->samples, mic_wav->channels, 0);
    const auto sys_click = click_frame(sys_wav->samples, sys_wav->channels, 0);
    ASSERT_TRUE(mic_click && sys_click) << "the click reached neither side";
    const double sides_error_ms =
        (static_cast<double>(sys_start) + *sys_click * 1000.0 / sys_wav->sample_rate) -
        (static_cast<double>(mic_start) + *mic_click * 1000.0 / mic_wav->sample_rate);

    const auto mixed = app.request(
        "mix_meeting_audio",
        {{"micPath", mic_path}, {"systemPath", sys_path}, {"sysLeadMs", mic_start - sys_start}});
    ASSERT_TRUE(mixed.contains("ok")) << mixed << app.standard_error();
    const auto raw = files() / "mixed.raw";
    run_checked({"ffmpeg", "-v", "error", "-y", "-i", mixed["ok"].get<std::string>(), "-f", "s16le",
                 "-ac", "2", "-ar", "48000", raw.string()});
    std::vector<std::int16_t> samples(std::filesystem::file_size(raw) / 2);
    {
        std::FILE* file = std::fopen(raw.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fread(samples.data(), 2, samples.size(), file), samples.size());
        std::fclose(file);
    }
    const auto left = click_frame(samples, 2, 0);
    const auto right = click_frame(samples, 2, 1);
    ASSERT_TRUE(left && right) << "the click is missing from the mix";
    const double mix_error_ms = (static_cast<double>(*right) - static_cast<double>(*left)) / 48.0;
    std::printf(
        "[ figures  ] system audio began %lld ms before the microphone; the click lies "
        "%.1f ms later in the system side than in the microphone side (%.1f ms by the "
        "two recordings' own start times)\n",
        static_cast<long long>(mic_start - sys_start), mix_error_ms, sides_error_ms);
    EXPECT_LE(std::abs(mix_error_ms), 20.0);
    EXPECT_LE(std::abs(sides_error_ms), 20.0);
    EXPECT_EQ(app.finish(), 0);
}

// The wall-clock time of a click in a recording, in milliseconds since the epoch: its start time
// and the click's place.
double click_time_ms(std::int64_t started_at_ms, const testing::WavFile& wav, std::size_t frame) {
    return static_cast<double>(started_at_ms) + frame * 1000.0 / wav.sample_rate;
}

// A meeting whose default microphone changes on a busy machine: a click before and one after the
// switch reach both sides at once (both microphones record the speakers' monitor, which the
// system side keeps delivering, so the move loses nothing here), and the switch moves the
// microphone's side against the system side by at most 20 ms: whatever silence the move adds
// stands only for time that passed. The test above covers a move that loses seconds.
TEST_F(MicrophoneCaptureTest, AMeetingsMicrophoneSideKeepsTimeWhenTheDefaultChangesUnderLoad) {
    const DefaultDevice speakers(DefaultDevice::Kind::Sink, "speakers_s16");
    const LoadedModule before({"module-remap-source", "master=speakers_s16.monitor",
                               "source_name=meeting_microphone_before"});
    const LoadedModule after({"module-remap-source", "master=speakers_s16.monitor",
                              "source_name=meeting_microphone_after"});
    const DefaultDevice default_source(DefaultDevice::Kind::Source, "meeting_microphone_before");
    const auto click = files() / "click.wav";
    make_click(click);

    HeadlessSession app(root.path());
    const BusyMachine busy;
    const auto system = app.request("start_system_audio_capture");
    const auto microphone = app.request("start_microphone_capture", {{"source", nullptr}});
    ASSERT_TRUE(microphone.contains("ok") && system.contains("ok"))
        << microphone << system << app.standard_error();
    run_checked({"paplay", "--device=speakers_s16", click.string()});

    const std::string path = microphone["ok"]["path"].get<std::string>();
    const auto switching = steady_clock::now();
    default_source.set("meeting_microphone_after");
    (void)app.wait_for_event("microphone-switched");
    const double switched_after = seconds_since(switching);
    const std::uintmax_t at_switch = file_size_or_zero(path);
    ASSERT_TRUE(wait_until_longer(path, at_switch))
        << "no samples after the switch within ten seconds" << app.standard_error();
    const double delivering_after = seconds_since(switching);
    run_checked({"paplay", "--device=speakers_s16", click.string()});
    const auto mic_stop = app.request("stop_microphone_capture");
    const auto sys_stop = app.request("stop_system_audio_capture");
    ASSERT_TRUE(mic_stop.contains("ok") && sys_stop.contains("ok")) << mic_stop << sys_stop;

    const auto mic_wav = read_wav(mic_stop["ok"]["path"].get<std::string>());
    const auto sys_wav = read_wav(sys_stop["ok"]["path"].get<std::string>());
    ASSERT_TRUE(mic_wav && sys_wav);
    const auto mic_start = mic_stop["ok"]["startedAtEpochMs"].get<std::int64_t>();
    const auto sys_start = sys_stop["ok"]["startedAtEpochMs"].get<std::int64_t>();
    // Each side's clicks on the wall clock, the second looked for half a second after the first.
    std::vector<double> lead_ms;  // how much later the system side hears each click
    const auto mic_first = click_frame(mic_wav->samples, mic_wav->channels, 0);
    const auto sys_first = click_frame(sys_wav->samples, sys_wav->channels, 0);
    ASSERT_TRUE(mic_first && sys_first) << "the first click reached neither side";
    const auto mic_second =
        click_frame(mic_wav->samples, mic_wav->channels, 0, *mic_first + mic_wav->sample_rate / 2);
    const auto sys_second =
        click_frame(sys_wav->samples, sys_wav->channels, 0, *sys_first + sys_wav->sample_rate / 2);
    ASSERT_TRUE(mic_second && sys_second) << "the click after the switch reached neither side";
    const double lead_before = click_time_ms(sys_start, *sys_wav, *sys_first) -
                               click_time_ms(mic_start, *mic_wav, *mic_first);
    const double lead_after = click_time_ms(sys_start, *sys_wav, *sys_second) -
                              click_time_ms(mic_start, *mic_wav, *mic_second);
    std::printf(
        "[ figures  ] under load, the switch was told %.2f s and the new microphone delivered "
        "%.2f s after the default changed; the system side hears the clicks %.1f ms and %.1f ms "
        "after the microphone side, before and after the switch\n",
        switched_after, delivering_after, lead_before, lead_after);
    EXPECT_LE(std::abs(lead_after - lead_before), 20.0);
    EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace taliro
