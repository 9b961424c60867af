#include <gtest/gtest.h>

#include "lib/instance_claim.hpp"
#include "support/executable.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessSession;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kSkipped =
    "[taliro-companion] startup sweep skipped: another instance of Taliro Companion is running; "
    "its temporary files are left alone\n";

// A second --headless start while a first one transcribes must leave the first one's working
// files alone; once the first has ended, a start sweeps as before.
TEST(InstanceLockTest, ASecondHeadlessStartLeavesTheFirstOnesFilesAlone) {
    TempDir root;
    const fs::path temp = testing::private_temp_dir(root / "tmp");
    const fs::path live = temp / "taliro_companion_live_chunk_1.wav";
    const fs::path recording = temp / "taliro_companion_live.webm";

    HeadlessSession first(root.path());
    ASSERT_TRUE(first.request("list_history").contains("ok"));
    write_bytes(live, "a chunk of the recording, being uploaded");
    write_bytes(recording, "a recording the first instance has handed to its page");

    {
        HeadlessSession second(root.path());
        const auto answer = second.request("find_recoverable_recording");
        EXPECT_EQ(answer["ok"], nullptr) << answer;
        EXPECT_EQ(second.finish(), 0);
        EXPECT_NE(second.standard_error().find(kSkipped), std::string::npos)
            << second.standard_error();
    }
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_EQ(first.standard_error().find("skipped"), std::string::npos);

    ASSERT_EQ(first.finish(), 0);
    HeadlessSession third(root.path());
    EXPECT_EQ(third.request("find_recoverable_recording")["ok"]["path"], recording.string());
    EXPECT_EQ(third.finish(), 0);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(third.standard_error().find("skipped"), std::string::npos);
}

TEST(InstanceLockTest, TheLockIsPerUserAndReleasedWithItsHolder) {
    TempDir root;
    const AppPaths paths(root / "data", root / "tmp");
    ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
    {
        auto first = claim_instance(paths);
        ASSERT_TRUE(first.lock.has_value()) << first.reason;
        EXPECT_EQ(first.start_mode(), StartMode::Application);
        // flock is held per open file, so a second claim in this process is refused as well.
        const auto second = claim_instance(paths);
        EXPECT_FALSE(second.lock.has_value());
        EXPECT_TRUE(second.held_by_another);
        EXPECT_EQ(second.start_mode(), StartMode::SecondInstance);
    }
    EXPECT_TRUE(claim_instance(paths).lock.has_value());

    // With no usable runtime directory the lock moves to the application-data directory.
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_TRUE(claim_instance(paths).lock.has_value());
    EXPECT_TRUE(fs::exists(root / "data" / "com.mervantis.taliro-companion.lock"));

    // A lock that cannot be taken at all is no licence to sweep.
    write_bytes(root / "blocked", "a file where the data directory should be");
    const auto blocked = claim_instance(AppPaths(root / "blocked" / "data", root / "tmp"));
    EXPECT_FALSE(blocked.lock.has_value());
    EXPECT_FALSE(blocked.held_by_another);
    EXPECT_EQ(blocked.start_mode(), StartMode::SecondInstance);
    EXPECT_TRUE(
        sweep_skipped_line(blocked).starts_with("[taliro-companion] startup sweep skipped: cannot "
                                                "tell whether another instance is running ("))
        << sweep_skipped_line(blocked);
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace taliro
