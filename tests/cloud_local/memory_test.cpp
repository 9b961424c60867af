#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "cloud_local/service_fixture.hpp"
#include "support/audio.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

constexpr double kMiBytes = 1024.0 * 1024.0;
// Two hours as 16 kHz mono 16-bit samples: one decoded copy of the longest upload allowed.
constexpr double kDecodedCopy = 2 * 3600 * 16000 * 2 / kMiBytes;
constexpr double kAllowance = 100;

// AddressSanitizer pads every block and holds freed memory back for a while, so under it the
// figures say nothing about the service's own use.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMeasurable = false;
#else
constexpr bool kMeasurable = true;
#endif
constexpr const char* kNotMeasurable = "memory is not measurable under AddressSanitizer";

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double memory_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// How far this process's memory rose above its resident size at the start while `run` ran.
double peak_rise_mib(const std::function<void()>& run) {
    // Writing 5 resets the peak to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = memory_mib("VmRSS");
    run();
    return memory_mib("VmHWM") - before;
}

// Sends `count` copies of two hours of audio at once; each must be transcribed.
double peak_rise_for_uploads(int count) {
    taliro::testing::TempDir dir;
    // Silence decodes as fast as anything and is recognised at once, so the figure is the
    // audio's own memory; FLAC keeps the upload small.
    taliro::testing::generate_audio(dir / "two-hours.flac", "anullsrc=r=16000:cl=mono",
                                    {"-t", "7200", "-c:a", "flac"});
    const std::string audio = taliro::testing::read_bytes(dir / "two-hours.flac");
    testing::RunningService service({}, &testing::shared_recognizer());
    const std::string key = service.register_account();
    return peak_rise_mib([&] {
        std::vector<std::jthread> clients;
        for (int i = 0; i < count; ++i)
            clients.emplace_back([&] {
                auto client = service.client();
                client.set_read_timeout(std::chrono::minutes(10));
                auto result = client.Post("/v1/audio/transcriptions", testing::bearer(key),
                                          testing::audio_form(audio, {{"model", "m"}}));
                ASSERT_TRUE(result);
                EXPECT_EQ(result->status, 200) << result->body;
            });
    });
}

TEST(TranscriptionMemoryTest, TwoHoursOfAudioAreHeldOnceWhileRecognised) {
    if (!kMeasurable) GTEST_SKIP() << kNotMeasurable;
    const double rise = peak_rise_for_uploads(1);
    std::printf("peak memory rise for one two-hour upload: %.0f MiB\n", rise);
    EXPECT_LE(rise, kDecodedCopy + kAllowance);
}

TEST(TranscriptionMemoryTest, FourLongUploadsAtOnceHoldNoMoreThanTwoCopies) {
    if (!kMeasurable) GTEST_SKIP() << kNotMeasurable;
    // Two recognitions run at once, as a meeting sends both sides together; the others wait.
    const double rise = peak_rise_for_uploads(4);
    std::printf("peak memory rise for four two-hour uploads at once: %.0f MiB\n", rise);
    EXPECT_LE(rise, 2 * kDecodedCopy + kAllowance);
}

}  // namespace
}  // namespace taliro::cloud_local
