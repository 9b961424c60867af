#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "support/audio.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestCore;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr std::string_view kName = "taliro_companion_1f0e.webm";

// A core started as the application, after an earlier run left `prepare`'s files behind.
struct RestartedCore {
    explicit RestartedCore(const std::function<void(const fs::path&)>& prepare,
                           StartMode mode = StartMode::Application) {
        CaptureStderr();
        core = std::make_unique<TestCore>(mode, testing::kNoCloud, prepare);
        GetCapturedStderr();
    }
    fs::path recording() const { return core->temp_dir() / kName; }

    std::unique_ptr<TestCore> core;
};

void leave_recording(const fs::path& temp) {
    // A browser recording: WebM without a duration in its header.
    testing::generate_audio(temp / kName, "sine=duration=1.5",
                            {"-c:a", "libopus", "-live", "1", "-f", "webm"});
    fs::last_write_time(temp / kName, std::chrono::file_clock::from_sys(
                                          std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} +
                                          std::chrono::milliseconds(1234)));
}

TEST(RecoveryTest, OffersTheKeptRecordingWithItsMeasuredLength) {
    RestartedCore started(leave_recording);
    auto& core = *started.core;
    const auto offer = core.ok("find_recoverable_recording");
    ASSERT_TRUE(offer.is_object()) << offer;
    EXPECT_EQ(offer["path"], started.recording().string());
    EXPECT_EQ(offer["sizeBytes"], fs::file_size(started.recording()));
    EXPECT_EQ(offer["modifiedEpochMs"], 1709251201234u);
    EXPECT_NEAR(offer["durationSeconds"].get<double>(), 1.5, 0.05);
    const auto answer = core.call("find_recoverable_recording").body;
    EXPECT_TRUE(
        std::regex_match(answer, std::regex(R"(\{"path":"[^"]+","sizeBytes":\d+,)"
                                            R"("modifiedEpochMs":\d+,"durationSeconds":[\d.]+\})")))
        << answer;
    // Asking does not use the offer up.
    EXPECT_EQ(core.ok("find_recoverable_recording"), offer);
}

TEST(RecoveryTest, OffersARecordingThatCannotBeMeasuredWithoutALength) {
    RestartedCore started([](const fs::path& temp) { testing::write_bytes(temp / kName, "xyz"); });
    const auto offer = started.core->ok("find_recoverable_recording");
    EXPECT_EQ(offer["sizeBytes"], 3);
    EXPECT_EQ(offer["durationSeconds"], nullptr);
    // The remux attempt leaves nothing behind.
    EXPECT_EQ(testing::file_names_in(started.core->temp_dir()),
              std::vector<std::string>{std::string(kName)});
}

TEST(RecoveryTest, ReleasingEndsTheOfferAndDeletesOnlyWhenAsked) {
    for (const bool delete_it : {true, false}) {
        SCOPED_TRACE(delete_it);
        RestartedCore started(
            [](const fs::path& temp) { testing::write_bytes(temp / kName, "x"); });
        auto& core = *started.core;
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", delete_it}}), nullptr);
        EXPECT_EQ(fs::exists(started.recording()), !delete_it);
        EXPECT_EQ(core.ok("find_recoverable_recording"), nullptr);
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", true}}), nullptr);
        EXPECT_EQ(fs::exists(started.recording()), !delete_it);
    }
}

TEST(RecoveryTest, NothingToOfferWhenTheFileWentOrNoSweepRan) {
    RestartedCore vanished([](const fs::path& temp) { testing::write_bytes(temp / kName, "x"); });
    fs::remove(vanished.recording());
    EXPECT_EQ(vanished.core->ok("find_recoverable_recording"), nullptr);

    RestartedCore empty([](const fs::path&) {});
    EXPECT_EQ(empty.core->ok("find_recoverable_recording"), nullptr);

    // A single call never sweeps: the leftovers stay, and nothing is offered.
    RestartedCore single_call(
        [](const fs::path& temp) {
            testing::write_bytes(temp / kName, "x");
            testing::write_bytes(temp / "taliro_companion_a_chunk_1.wav", "x");
        },
        StartMode::SingleCall);
    EXPECT_EQ(single_call.core->ok("find_recoverable_recording"), nullptr);
    EXPECT_TRUE(fs::exists(single_call.core->temp_dir() / "taliro_companion_a_chunk_1.wav"));
}

}  // namespace
}  // namespace taliro
