/*
 * Records from a FakeAudioHost into WAV files in temporary directories and checks the files, the
 * statistics and what is reported. A typical test builds a CaptureSource on a host it also keeps,
 * starts an ActiveCapture, pushes samples with deliver, then stops the capture, which uses it up,
 * and reads the file back. The host also plays the failures: refused or held opens, held closes, a
 * vanished device, a moved stream. The capture works on a thread of its own, so tests wait on the
 * host or an ObserverLog rather than sleeping.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "modules/capture/capture.hpp"
#include "support/fake_audio_host.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioHost;
using testing::read_wav;
using testing::TempDir;

// Follows the host's own error text when opening the stream is refused. A stream that opens but
// does not start is reported without it.
constexpr std::string_view kOpenHint =
    ". Check that the PulseAudio or PipeWire sound server is running and that the default output "
    "device has a monitor source, then try again.";

std::uint64_t now_epoch_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

CaptureSource output_of(std::shared_ptr<FakeAudioHost> host) {
    return CaptureSource::default_output(std::move(host));
}

// The rate is fixed at 48 kHz, and the lengths below rest on it: with one channel, 4800 samples
// are 0.1 s.
StreamFormat format(SampleFormat sample_format, std::uint16_t channels = 2) {
    return {.channels = channels, .sample_rate = 48000, .sample_format = sample_format};
}

TEST(CaptureTest, StartFailuresReportTheEngineTextAndLeaveNoFile) {
    struct Case {
        std::string name;
        FakeAudioHost::Options options;
        std::string error;
    };
    // Each case breaks one thing and leaves the other options at their defaults. The integer and
    // 64-bit float formats are refused while converts_formats is not set; the recording test below
    // gets three of them accepted by setting it.
    const std::vector<Case> cases = {
        {"no device", {.has_device = false}, "No default audio output device found."},
        {"unreadable format",
         {.format = tl::unexpected(std::string("device busy"))},
         "Could not read the output device's audio format: device busy"},
        {"24-bit",
         {.format = format(SampleFormat::I24)},
         "Unsupported system-audio sample format: I24"},
        {"32-bit",
         {.format = format(SampleFormat::I32)},
         "Unsupported system-audio sample format: I32"},
        {"64-bit float",
         {.format = format(SampleFormat::F64)},
         "Unsupported system-audio sample format: F64"},
        {"8-bit",
         {.format = format(SampleFormat::U8)},
         "Unsupported system-audio sample format: U8"},
        {"refused stream",
         {.open_error = "Access denied"},
         "Could not open system-audio capture: Access denied" + std::string(kOpenHint)},
        {"stream not starting",
         {.play_error = "Device busy"},
         "Could not start system-audio stream: Device busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "capture.wav";
        auto host = std::make_shared<FakeAudioHost>(c.options);
        const auto capture = ActiveCapture::start(path, output_of(host));
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error(), c.error);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(CaptureTest, AFileThatCannotBeCreatedIsReported) {
    TempDir dir;
    const auto capture = ActiveCapture::start(dir / "absent" / "capture.wav",
                                              output_of(std::make_shared<FakeAudioHost>()));
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), "Could not create system-audio WAV: No such file or directory");
}

TEST(CaptureTest, RecordsWhatIsPlayedInTheDevicesLayout) {
    TempDir dir;
    const auto path = dir / "capture.wav";

    auto f32_host = std::make_shared<FakeAudioHost>(
        FakeAudioHost::Options{.format = format(SampleFormat::F32, 2)});
    const auto before = now_epoch_ms();
    auto capture = ActiveCapture::start(path, output_of(f32_host));
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_GE(capture->started_at_epoch_ms(), before);
    EXPECT_LE(capture->started_at_epoch_ms(), now_epoch_ms());
    EXPECT_EQ(capture->path(), path);
    // Read before stop, which is called on the moved capture, so the object should not be asked
    // afterwards. The value is compared below with the stamp in the file.
    const auto started_at = capture->started_at_epoch_ms();

    const float first[] = {0.25f, -0.5f, 0.0f, 0.125f};
    const float second[] = {1.5f, -1.0f};
    EXPECT_TRUE(f32_host->deliver(first));
    EXPECT_TRUE(f32_host->deliver(second));
    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats) << stats.error();
    // Counts samples over both channels, 4 + 2, not the three frames. The peak below is taken
    // before clipping, so it can exceed 1.0.
    EXPECT_EQ(stats->sample_count, 6u);
    EXPECT_FLOAT_EQ(stats->peak, 1.5f);
    EXPECT_FALSE(f32_host->deliver(first)) << "the stream must be closed after stop";

    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sample_rate, 48000u);
    EXPECT_EQ(wav->data_size, 12u);
    // Floats are multiplied by 32767 and cut toward zero: 0.25 gives 8191.75 and is stored as
    // 8191, -0.5 gives -16383.5 and is stored as -16383. The 1.5 is clipped to 32767, and -1.0
    // becomes -32767, not -32768.
    EXPECT_EQ(wav->samples, (std::vector<std::int16_t>{8191, -16383, 0, 4095, 32767, -32767}));
    EXPECT_EQ(wav->start_stamp, started_at);

    auto i16_host = std::make_shared<FakeAudioHost>(
        FakeAudioHost::Options{.format = format(SampleFormat::I16, 1)});
    // Started on the same path again, so the earlier file has to be replaced: the reads below
    // expect one channel and only the new samples.
    auto mono = ActiveCapture::start(path, output_of(i16_host));
    ASSERT_TRUE(mono) << mono.error();
    const std::int16_t samples[] = {-32768, 5, 32767};
    EXPECT_TRUE(i16_host->deliver(samples));
    const auto mono_stats = std::move(*mono).stop();
    ASSERT_TRUE(mono_stats);
    EXPECT_EQ(mono_stats->peak, 1.0f);
    EXPECT_EQ(read_wav(path)->channels, 1);
    // 16-bit input is stored unchanged, so here -32768 survives, and its peak is expected to be
    // exactly 1.0.
    EXPECT_EQ(read_wav(path)->samples, (std::vector<std::int16_t>{-32768, 5, 32767}));

    // A device that converts on request is read in the file's own format, whatever its own.
    for (const auto sample_format : {SampleFormat::I32, SampleFormat::I24, SampleFormat::F64}) {
        SCOPED_TRACE(std::string(sample_format_name(sample_format)));
        // deliver is given 16-bit samples although the device reports another format, and they
        // must reach the file unscaled. Without converts_formats these three formats make start
        // fail, as the first test checks.
        auto converting_host = std::make_shared<FakeAudioHost>(
            FakeAudioHost::Options{.format = format(sample_format, 1), .converts_formats = true});
        auto converted = ActiveCapture::start(path, output_of(converting_host));
        ASSERT_TRUE(converted) << converted.error();
        EXPECT_TRUE(converting_host->deliver(samples));
        ASSERT_TRUE(std::move(*converted).stop());
        EXPECT_EQ(read_wav(path)->samples, (std::vector<std::int16_t>{-32768, 5, 32767}));
    }
}

TEST(CaptureTest, StopRightAfterStartGivesAValidEmptyFile) {
    TempDir dir;
    auto capture =
        ActiveCapture::start(dir / "capture.wav", output_of(std::make_shared<FakeAudioHost>()));
    ASSERT_TRUE(capture);
    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->sample_count, 0u);
    EXPECT_EQ(stats->peak, 0.0f);
    const auto wav = read_wav(dir / "capture.wav");
    ASSERT_TRUE(wav);
    // The RIFF size leaves out the first 8 bytes of the file, the tag and the size field itself,
    // so a file without data has header_size - 8.
    EXPECT_EQ(wav->riff_size, wav->header_size - 8);
    EXPECT_EQ(wav->data_size, 0u);
}

// What a capture's observer was told, for a test to wait on.
class ObserverLog {
  public:
    // Both callbacks hold a pointer to this log and may be called from the capture's thread, so
    // the log has to outlive the capture. The tests declare it first, and locals are destroyed in
    // reverse order.
    CaptureObserver observer() {
        return {.switched =
                    [this](const DeviceLabel& device) {
                        add([&] { m_switched.push_back(device.name + " " + device.description); });
                    },
                .ended = [this](const EarlyEnd& ended) { add([&] { m_ended.push_back(ended); }); }};
    }

    // What was told so far, once there are `count` of them, or after 5 s without.
    std::vector<EarlyEnd> ended(std::size_t count = 1) {
        std::unique_lock lock(m_mutex);
        // The condition is checked before waiting, so notices that have already come are returned
        // at once, and a count of 0 does not wait. A timeout is not an error here: the shorter
        // list comes back and the test's own size check fails.
        m_changed.wait_for(lock, 5s, [&] { return m_ended.size() >= count; });
        return m_ended;
    }
    std::vector<std::string> switched(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_switched.size() >= count; });
        return m_switched;
    }

  private:
    template <typename Change>
    void add(Change change) {
        {
            std::lock_guard lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<EarlyEnd> m_ended;
    std::vector<std::string> m_switched;
};

// A capture whose device or server goes, or whose file is full, ends there: the file is closed
// complete with what was recorded, the observer is told once, no buffer is taken afterwards, and
// stop still answers, with the same early end.
TEST(CaptureTest, ACaptureThatCannotGoOnClosesItsFileAndSaysWhyOnce) {
    struct Case {
        std::string name;
        CaptureTarget target;
        std::optional<StreamEnd> end;  // none: the file fills up
        std::string message;
    };
    const std::vector<Case> cases = {
        {"microphone unplugged", CaptureTarget::Microphone, StreamEnd::DeviceGone,
         "The microphone \"Built-in microphone\" was disconnected."},
        {"server gone while recording the microphone", CaptureTarget::Microphone,
         StreamEnd::ServerGone,
         "The sound server stopped, so the microphone \"Built-in microphone\" is no longer "
         "recorded."},
        {"output device removed", CaptureTarget::SystemAudio, StreamEnd::DeviceGone,
         "The output device \"Fake Speakers\" was disconnected, so what it plays is no longer "
         "recorded."},
        {"microphone file full", CaptureTarget::Microphone, std::nullopt,
         "The recording reached the longest length a WAV file can hold and was stopped."},
        {"system-audio file full", CaptureTarget::SystemAudio, std::nullopt,
         "The recording reached the longest length a WAV file can hold and was stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "capture.wav";
        auto host = std::make_shared<FakeAudioHost>(
            FakeAudioHost::Options{.format = format(SampleFormat::I16, 1)});
        // The microphone is opened by name, the output as the default. The target also decides the
        // wording of the message, except for a full file, where both read the same.
        auto source = c.target == CaptureTarget::Microphone ? CaptureSource::input(host, "mic")
                                                            : output_of(host);
        ObserverLog log;
        source.observer = log.observer();
        // Room for exactly 0.3 s of 48 kHz mono.
        auto capture = ActiveCapture::start(path, std::move(source),
                                            {.start = 5s, .stop = 5s, .max_data_bytes = 28'800});
        ASSERT_TRUE(capture) << capture.error();

        // 4800 samples of 2 bytes are 9600 bytes, so the three tenths delivered below fill the
        // 28,800 bytes to the last one.
        const std::vector<std::int16_t> tenth(4800, 1000);  // 0.1 s
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(host->deliver(tenth));
        // When the file is full the stream is still open, so the fourth tenth is handed over
        // successfully and only then meets the limit. Nothing of it may reach the file, as the
        // 14,400 samples checked below show. In the other cases the stream itself reports its end.
        if (c.end)
            EXPECT_TRUE(host->end_stream(*c.end));
        else
            EXPECT_TRUE(host->deliver(tenth));  // one tenth more than fits
        const auto ended = log.ended();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].message, c.message);
        EXPECT_EQ(ended[0].recorded_ms, 300u);
        // The observer may hear of the end before the stream is closed, so the close is waited for
        // before a refused deliver can be expected.
        EXPECT_TRUE(host->wait_for_closed_streams(1));
        EXPECT_FALSE(host->deliver(tenth)) << "the stream must be closed at the end";

        // Complete before the stop: a crash now would lose nothing.
        const auto wav = read_wav(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->data_size, 28'800u);
        EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
        EXPECT_EQ(wav->samples, std::vector<std::int16_t>(14'400, 1000));

        const auto stats = std::move(*capture).stop();
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(stats->duration_ms, 300u);
        EXPECT_EQ(stats->sample_count, 14'400u);
        ASSERT_TRUE(stats->ended_early);
        EXPECT_EQ(stats->ended_early->message, c.message);
        EXPECT_EQ(stats->ended_early->recorded_ms, 300u);
        // The thread has ended with the stop, so nothing more can come.
        EXPECT_EQ(log.ended(0).size(), 1u) << "told once";
    }
}

// The default microphone followed to another device: the recording goes on into the same file,
// and the observer hears of each new device, unless it records what the computer plays, which
// ends the recording.
TEST(CaptureTest, AFollowedDefaultGoesOnIntoTheSameFileUntilItBecomesAnOutput) {
    TempDir dir;
    const auto path = dir / "capture.wav";
    auto host = std::make_shared<FakeAudioHost>(
        FakeAudioHost::Options{.format = format(SampleFormat::I16, 1)});
    auto source = CaptureSource::default_input(host);
    ObserverLog log;
    source.observer = log.observer();
    auto capture = ActiveCapture::start(path, std::move(source));
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ(host->last_opened(), "mic");

    const std::vector<std::int16_t> tenth(4800, 1000);
    EXPECT_TRUE(host->deliver(tenth));
    EXPECT_TRUE(host->move_stream({.name = "headset", .description = "USB headset"}));
    // Waiting here makes sure the move was handled before more sound comes. The log joins the
    // device's name and description with a space.
    EXPECT_EQ(log.switched(1), (std::vector<std::string>{"headset USB headset"}));
    EXPECT_TRUE(host->deliver(tenth));
    // records_output marks the new device as one that records the computer's own playback, so this
    // move ends the capture instead of being told as a switch. Two tenths were delivered by then,
    // hence 200 ms and 9600 samples.
    EXPECT_TRUE(host->move_stream({.name = "speakers.monitor",
                                   .description = "Monitor of Speakers",
                                   .records_output = true}));
    const auto ended = log.ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].message,
              "The default microphone changed to \"Monitor of Speakers\", which records what "
              "this computer plays, so the recording was stopped.");
    EXPECT_EQ(ended[0].recorded_ms, 200u);

    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(log.switched(0).size(), 1u) << "no switch into an output";
    EXPECT_EQ(stats->duration_ms, 200u);
    EXPECT_EQ(read_wav(path)->samples, std::vector<std::int16_t>(9600, 1000));
}

// A disk that fails mid-way ends the capture as a full file does, keeping what reached it.
TEST(CaptureTest, AFileThatCannotBeWrittenAnyMoreEndsTheCapture) {
    TempDir dir;
    const auto path = dir / "capture.wav";
    auto host = std::make_shared<FakeAudioHost>(
        FakeAudioHost::Options{.format = format(SampleFormat::I16, 1)});
    auto source = output_of(host);
    ObserverLog log;
    source.observer = log.observer();
    auto capture = ActiveCapture::start(path, std::move(source));
    ASSERT_TRUE(capture) << capture.error();
    // One second is 96,000 bytes, more than the 65,536 allowed below, so the file cannot take even
    // the first one whole.
    const std::vector<std::int16_t> second(48'000, 1000);
    {
        // The limit is meant for this block only, and the wait for the end has to stay inside it:
        // once the limit is lifted, writes could succeed again and the failure might not come.
        const testing::FileSizeLimit full_disk(64 * 1024);
        // The stream closes as soon as the capture has seen the failure.
        for (int i = 0; i < 3 && host->deliver(second); ++i) {
        }
        ASSERT_EQ(log.ended().size(), 1u);
    }
    const auto ended = log.ended();
    EXPECT_EQ(ended[0].message,
              "The recording could not be written any more (File too large), so it was stopped.");
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(wav->data_size, 0u);
    EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
    // Ties the reported time to what reached the file: bytes divided by 2 are mono samples, and 48
    // of those make a millisecond, so 57,600 bytes would be 600 ms.
    EXPECT_EQ(ended[0].recorded_ms, wav->data_size / 2 / 48);
    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->ended_early->message, ended[0].message);
}

// A permission prompt left open past the time limit: start gives up, and once the stream does
// open, the thread finds nobody waiting and closes the file at once.
TEST(CaptureTest, AStartThatTimesOutEndsItsThreadWhenTheStreamOpensLater) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    // Opens must be held before start is called; otherwise the stream could open within the 100 ms
    // and there would be no timeout to test.
    host->hold_opens();
    const auto capture =
        ActiveCapture::start(dir / "capture.wav", output_of(host), {.start = 100ms, .stop = 10s});
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(),
              "Timed out starting system-audio capture. If the OS asked for a permission, grant "
              "it and try again.");
    // start has returned an error and no capture, so the closed stream is the sign by which the
    // test sees that the thread left behind has ended its work.
    host->release_opens();
    EXPECT_TRUE(host->wait_for_closed_streams(1));
}

TEST(CaptureTest, AStopThatTimesOutSaysSo) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    auto capture =
        ActiveCapture::start(dir / "capture.wav", output_of(host), {.start = 10s, .stop = 100ms});
    ASSERT_TRUE(capture);
    // Set only after start has succeeded, so that just the closing hangs. The 10 s start limit
    // keeps a slow machine from failing earlier.
    host->hold_closes();
    const auto stats = std::move(*capture).stop();
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error(), "System-audio capture did not shut down cleanly.");
    // Lets the held close go through, then waits for it, so that the stream is closed before the
    // temporary directory goes.
    host->release_closes();
    EXPECT_TRUE(host->wait_for_closed_streams(1));
}

TEST(CaptureTest, DroppingACaptureWithoutStopClosesItsStream) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    {
        auto capture = ActiveCapture::start(dir / "capture.wav", output_of(host));
        ASSERT_TRUE(capture);
    }
    // The capture was destroyed at the end of the block. The wait allows for the close to happen
    // on the capture's own thread.
    EXPECT_TRUE(host->wait_for_closed_streams(1));
}

}  // namespace
}  // namespace taliro::capture
