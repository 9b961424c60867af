/*
 * Lays down the leftovers of a crashed session, starts the application on them and checks what is
 * removed, kept and offered back. A headless start must clear the orphans, report that on standard
 * error and answer the request with the newest recording. The one-shot invoke mode gets the same
 * files and must leave them alone.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/audio.hpp"
#include "support/executable.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_app;
using testing::TempDir;
using testing::write_bytes;

// What a crashed session leaves in the temporary directory.
void leave_session(const fs::path& temp) {
    fs::create_directories(temp);
    // A real two-second recording, because the offer's durationSeconds is compared with that
    // length below.
    testing::generate_audio(temp / "taliro_companion_new.webm", "sine=duration=2",
                            {"-c:a", "libopus", "-live", "1", "-f", "webm"});
    write_bytes(temp / "taliro_companion_old.webm", "an older recording");
    // Dated from the other file's own time rather than the clock, so the gap is two hours however
    // long the encoding takes.
    fs::last_write_time(
        temp / "taliro_companion_old.webm",
        fs::last_write_time(temp / "taliro_companion_new.webm") - std::chrono::hours(2));
    write_bytes(temp / "taliro_companion_new_norm.ogg", "x");
    write_bytes(temp / "notes.txt", "not ours");
}

TEST(StartupSweepTest, HeadlessSweepsAtStartAndOffersTheNewestRecording) {
    TempDir root;
    const auto temp = testing::private_temp_dir(root / "tmp");
    leave_session(temp);

    const auto result = run_app(root.path(), {"--headless"},
                                R"({"id":1,"cmd":"find_recoverable_recording"})"
                                "\n");
    ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
    // The sweep comes before anything else of the start, so its lines come first.
    EXPECT_TRUE(result.stderr_data.starts_with(
        "[taliro-companion] startup sweep: removed 2 orphan file(s) from " + temp.string() +
        "\n[taliro-companion] startup sweep: kept " +
        (temp / "taliro_companion_new.webm").string() + " for recovery\n"))
        << result.stderr_data;
    json answer;
    for (const auto& line : testing::json_lines(result.stdout_data))
        if (line.contains("id")) answer = line;
    EXPECT_EQ(answer["id"], 1);
    const auto& offer = answer["ok"];
    EXPECT_EQ(offer["path"], (temp / "taliro_companion_new.webm").string());
    EXPECT_EQ(offer["sizeBytes"], fs::file_size(temp / "taliro_companion_new.webm"));
    // Milliseconds: a time given in seconds would be a thousand times smaller and fail.
    EXPECT_GT(offer["modifiedEpochMs"].get<std::uint64_t>(), 1'700'000'000'000u);
    EXPECT_NEAR(offer["durationSeconds"].get<double>(), 2.0, 0.05);

    // recovery_offers is not among the files laid down, so it comes from the run; the older
    // recording and the _norm.ogg file are the two removed.
    EXPECT_EQ(
        testing::file_names_in(temp),
        (std::vector<std::string>{"notes.txt", "recovery_offers", "taliro_companion_new.webm"}));
}

TEST(StartupSweepTest, InvokeDoesNotSweep) {
    TempDir root;
    const auto temp = testing::private_temp_dir(root / "tmp");
    leave_session(temp);
    const auto result = run_app(root.path(), {"invoke", "find_recoverable_recording"});
    EXPECT_EQ(result.exit_code, 0);
    // null although a recording is present: without a sweep nothing is offered.
    EXPECT_EQ(result.stdout_data, "null\n");
    EXPECT_EQ(result.stderr_data, "");
    EXPECT_EQ(testing::file_names_in(temp).size(), 4u);
}

}  // namespace
}  // namespace taliro
