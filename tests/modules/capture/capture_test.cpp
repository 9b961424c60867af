#include <gtest/gtest.h>

#include <chrono>

#include "modules/capture/capture.hpp"
#include "support/fake_audio_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioHost;
using testing::read_wav;
using testing::TempDir;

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

StreamFormat format(SampleFormat sample_format, std::uint16_t channels = 2) {
    return {.channels = channels, .sample_rate = 48000, .sample_format = sample_format};
}

TEST(CaptureTest, StartFailuresReportTheEngineTextAndLeaveNoFile) {
    struct Case {
        std::string name;
        FakeAudioHost::Options options;
        std::string error;
    };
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
    const auto started_at = capture->started_at_epoch_ms();

    const float first[] = {0.25f, -0.5f, 0.0f, 0.125f};
    const float second[] = {1.5f, -1.0f};
    EXPECT_TRUE(f32_host->deliver(first));
    EXPECT_TRUE(f32_host->deliver(second));
    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->sample_count, 6u);
    EXPECT_FLOAT_EQ(stats->peak, 1.5f);
    EXPECT_FALSE(f32_host->deliver(first)) << "the stream must be closed after stop";

    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sample_rate, 48000u);
    EXPECT_EQ(wav->data_size, 12u);
    EXPECT_EQ(wav->samples, (std::vector<std::int16_t>{8191, -16383, 0, 4095, 32767, -32767}));
    EXPECT_EQ(wav->start_stamp, started_at);

    auto i16_host = std::make_shared<FakeAudioHost>(
        FakeAudioHost::Options{.format = format(SampleFormat::I16, 1)});
    auto mono = ActiveCapture::start(path, output_of(i16_host));
    ASSERT_TRUE(mono) << mono.error();
    const std::int16_t samples[] = {-32768, 5, 32767};
    EXPECT_TRUE(i16_host->deliver(samples));
    const auto mono_stats = std::move(*mono).stop();
    ASSERT_TRUE(mono_stats);
    EXPECT_EQ(mono_stats->peak, 1.0f);
    EXPECT_EQ(read_wav(path)->channels, 1);
    EXPECT_EQ(read_wav(path)->samples, (std::vector<std::int16_t>{-32768, 5, 32767}));

    // A device that converts on request is read in the file's own format, whatever its own.
    for (const auto sample_format : {SampleFormat::I32, SampleFormat::I24, SampleFormat::F64}) {
        SCOPED_TRACE(std::string(sample_format_name(sample_format)));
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
    EXPECT_EQ(wav->riff_size, wav->header_size - 8);
    EXPECT_EQ(wav->data_size, 0u);
}

TEST(CaptureTest, StreamFaultsAreLoggedAndTheCaptureGoesOn) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    auto capture = ActiveCapture::start(dir / "capture.wav", output_of(host));
    ASSERT_TRUE(capture);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(host->report_error("device unplugged"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[taliro-companion] system-audio stream error: device unplugged\n");
    const float samples[] = {0.5f, 0.5f};
    EXPECT_TRUE(host->deliver(samples));
    const auto stats = std::move(*capture).stop();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->sample_count, 2u);
}

// A permission prompt left open past the time limit: start gives up, and once the stream does
// open, the thread finds nobody waiting and closes the file at once.
TEST(CaptureTest, AStartThatTimesOutEndsItsThreadWhenTheStreamOpensLater) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    host->hold_opens();
    const auto capture =
        ActiveCapture::start(dir / "capture.wav", output_of(host), {.start = 100ms, .stop = 10s});
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(),
              "Timed out starting system-audio capture. If the OS asked for a permission, grant "
              "it and try again.");
    host->release_opens();
    EXPECT_TRUE(host->wait_for_closed_streams(1));
}

TEST(CaptureTest, AStopThatTimesOutSaysSo) {
    TempDir dir;
    auto host = std::make_shared<FakeAudioHost>();
    auto capture =
        ActiveCapture::start(dir / "capture.wav", output_of(host), {.start = 10s, .stop = 100ms});
    ASSERT_TRUE(capture);
    host->hold_closes();
    const auto stats = std::move(*capture).stop();
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error(), "System-audio capture did not shut down cleanly.");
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
    EXPECT_TRUE(host->wait_for_closed_streams(1));
}

}  // namespace
}  // namespace taliro::capture
