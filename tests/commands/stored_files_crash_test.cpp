// Kills a process that saves a stored file over and over, at random moments, and checks that the
// file always holds one whole version: the one before the save or the one after.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "commands/app_config.hpp"
#include "commands/history.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TestCore;

constexpr int kKills = 1000;

// Two versions of a stored document: a short one and one long enough that a write of it takes a
// while, so that many kills land in the middle of one.
struct Versions {
    std::string short_text = "short";
    std::string long_text = std::string(256 * 1024, 'L');
};

// Runs `save` in a child process alternating between the two arguments until it is killed, about
// `kKills` times, each time after a random delay; `check` runs after each kill.
void kill_while_saving(TestCore& app, const CommandSpec& save, const std::array<json, 2>& args,
                       const std::function<void()>& check) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    for (int round = 0; round < kKills; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)::write(ready[1], "r", 1);
            for (std::size_t i = round;; ++i) {
                auto call = save.binder(save.name, args[i % 2]);
                if (call) (void)(*call)(app.core().context());
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        check();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "after kill " << round;
            return;
        }
    }
}

TEST(StoredFilesCrashTest, AConfigurationKilledWhileSavingIsTheOldOrTheNewDocument) {
    TestCore app;
    const Versions versions;
    app.ok("save_app_config", {{"configData", versions.short_text}});
    const fs::path stored = app.data_dir() / "config.json";

    kill_while_saving(
        app, commands::kSaveAppConfig,
        {json{{"configData", versions.long_text}}, json{{"configData", versions.short_text}}}, [&] {
            const std::string text = read_bytes(stored);
            EXPECT_TRUE(text == versions.short_text || text == versions.long_text)
                << text.size() << " bytes";
        });
    const auto loaded = app.ok("load_app_config");
    EXPECT_TRUE(loaded == versions.short_text || loaded == versions.long_text);
}

TEST(StoredFilesCrashTest, AHistoryEntryKilledWhileSavingIsTheOldOrTheNewEntry) {
    TestCore app;
    const Versions versions;
    const auto entry = [](const std::string& transcript) {
        return json{{"id", "20240601-100000-crash"},
                    {"createdAt", "2024-06-01T10:00:00Z"},
                    {"kind", "meeting"},
                    {"styleId", "minutes"},
                    {"styleName", "Minutes"},
                    {"transcript", transcript},
                    {"summary", "s"}};
    };
    app.ok("save_history_entry", {{"entry", entry(versions.short_text)}});
    const fs::path stored = app.data_dir() / "history" / "20240601-100000-crash.json";
    const std::string short_file = read_bytes(stored);
    app.ok("save_history_entry", {{"entry", entry(versions.long_text)}});
    const std::string long_file = read_bytes(stored);

    kill_while_saving(
        app, commands::kSaveHistoryEntry,
        {json{{"entry", entry(versions.short_text)}}, json{{"entry", entry(versions.long_text)}}},
        [&] {
            const std::string text = read_bytes(stored);
            EXPECT_TRUE(text == short_file || text == long_file) << text.size() << " bytes";
        });
    // The listing reads the entry whole, and a leftover working file stays out of it.
    const auto listed = app.ok("list_history");
    ASSERT_EQ(listed.size(), 1u);
    const auto transcript = listed[0]["transcript"];
    EXPECT_TRUE(transcript == versions.short_text || transcript == versions.long_text);
}

}  // namespace
}  // namespace taliro
