/*
 * Exercises the commands that store the application's configuration and those that read and write
 * text files at chosen paths, and checks both the settled answers and what is left on disk. The
 * configuration is kept as plain text in config.json; a save takes config.json.lock and goes
 * through config.json.tmp, so the old document stays until the new one is whole. The tests provoke
 * failures by putting a directory, a file or a held lock where a command needs to work. Each
 * TestCore brings its own directories.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "support/held_file_lock.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TestCore;
using testing::write_bytes;

TEST(AppConfigTest, LoadBeforeAnySaveIsNullAndSavedTextComesBackByteForByte) {
    TestCore app;
    // Null means that nothing was ever saved, which keeps it apart from the empty text saved in
    // the loop below.
    EXPECT_EQ(app.ok("load_app_config"), json(nullptr));
    // The first text has spacing that parsing and writing it again would lose, and the other two
    // are not JSON at all, so the command must store the text without interpreting it.
    for (const std::string text :
         {"{\n  \"language\": \"nl\",\t\"name\": \"Zoë — 会议\" }\n", "", "not json at all"}) {
        EXPECT_EQ(app.ok("save_app_config", {{"configData", text}}), json(nullptr));
        EXPECT_EQ(app.ok("load_app_config"), json(text));
        EXPECT_EQ(read_bytes(app.data_dir() / "config.json"), text);
        EXPECT_FALSE(fs::exists(app.data_dir() / "config.json.tmp"));
    }
}

TEST(AppConfigTest, UnreadableStoredDocumentsFailWithTheRestoreHint) {
    // The two ways to fail differ: a directory cannot be read as a file, while the byte FF can be
    // read but occurs in no UTF-8 text.
    for (const bool as_directory : {true, false}) {
        TestCore app;
        if (as_directory)
            fs::create_directories(app.data_dir() / "config.json");
        else
            write_bytes(app.data_dir() / "config.json", "{\"a\":\"\xFF\"}");
        const auto error = app.error("load_app_config");
        EXPECT_EQ(error["type"], "FileReadError");
        const auto message = error["message"].get<std::string>();
        // Only the two ends are compared, as the part between them gives the cause, which differs
        // between the two cases.
        EXPECT_TRUE(message.starts_with("Failed to read config.json: ")) << message;
        EXPECT_TRUE(message.ends_with(". Please check file permissions or restore from backup."))
            << message;
    }
}

// Every file in the directory, by name, with its content.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Subdirectories are neither listed nor entered.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename()] = read_bytes(entry.path());
    return files;
}

TEST(AppConfigTest, ASaveMovesAStoredFileItCannotReadAsideInsteadOfReplacingIt) {
    TestCore app;
    // E9 is é in Latin-1, but in UTF-8 it opens a sequence of three bytes. The quote that follows
    // cannot continue one, so the text is invalid.
    const std::string latin1 = "{\"language\":\"caf\xE9\"}";
    write_bytes(app.data_dir() / "config.json", latin1);
    EXPECT_TRUE(app.error("load_app_config")["message"].get<std::string>().find(
                    "did not contain valid UTF-8") != std::string::npos);

    app.ok("save_app_config", {{"configData", "first"}});
    // The second save finds a readable "first" and simply replaces it. Only the unreadable file is
    // set aside, so two files remain and not three.
    app.ok("save_app_config", {{"configData", "second"}});
    auto files = files_in(app.data_dir());
    // The lock file stays behind after a save and is no document, so it is taken out before
    // counting.
    files.erase("config.json.lock");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["config.json"], "second");
    files.erase("config.json");
    // Two files were asserted and config.json has just been erased, so the one entry left is the
    // file set aside.
    const auto& [aside, content] = *files.begin();
    EXPECT_TRUE(
        std::regex_match(aside, std::regex(R"(config\.unreadable-\d{8}-\d{6}(-\d+)?\.json)")))
        << aside;
    EXPECT_EQ(content, latin1);
}

TEST(AppConfigTest, AFailedSaveLeavesTheOldDocumentInPlace) {
    TestCore app;
    app.ok("save_app_config", {{"configData", "old"}});
    // A directory under the temporary name makes the write fail before config.json is touched, and
    // does so even for a user whom file permissions would not stop.
    fs::create_directories(app.data_dir() / "config.json.tmp");
    const auto error = app.error("save_app_config", {{"configData", "new"}});
    EXPECT_EQ(error["type"], "FileWriteError");
    EXPECT_TRUE(
        error["message"].get<std::string>().starts_with("Failed to write config.json.tmp: "));
    EXPECT_EQ(read_bytes(app.data_dir() / "config.json"), "old");
}

TEST(AppConfigTest, AnUncreatableDataDirectoryIsADirectoryError) {
    TestCore app;
    // With a plain file at that path, the directory cannot be made.
    write_bytes(app.data_dir(), "a file where the directory should be");
    const auto error = app.error("save_app_config", {{"configData", "x"}});
    EXPECT_EQ(error["type"], "DirectoryError");
    EXPECT_TRUE(
        error["message"].get<std::string>().starts_with("Failed to create app data directory: "));
}

TEST(AppConfigTest, ConcurrentSavesLeaveOneWholeDocument) {
    TestCore app;
    // The texts differ in letter and length, so a mixture, a cut text or a short one with the tail
    // of the long one equals neither.
    const std::string a(200000, 'a');
    const std::string b(300000, 'b');
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Odd turns save a and even turns save b, four of each.
            app.ok("save_app_config", {{"configData", i % 2 ? a : b}});
        });
    for (auto& t : threads) t.join();
    const auto stored = read_bytes(app.data_dir() / "config.json");
    EXPECT_TRUE(stored == a || stored == b);
    EXPECT_FALSE(fs::exists(app.data_dir() / "config.json.tmp"));
}

// Another process of the user (a second window, or a one-shot `invoke`) saving at the same
// moment holds the lock; this save waits for it instead of writing the same temporary file.
TEST(AppConfigTest, ASaveWaitsForASaveOfAnotherProcess) {
    using namespace std::chrono_literals;
    TestCore app;
    testing::HeldFileLock other_process(app.data_dir() / "config.json.lock");
    auto save = std::async(std::launch::async, [&app] {
        return app.call("save_app_config", {{"configData", "mine"}});
    });
    // The timeout shows that the save is waiting. This must stay an EXPECT: an ASSERT would leave
    // the test with the lock still held, and the future, destroyed before the lock, would then
    // wait in its destructor for a save that cannot go on.
    EXPECT_EQ(save.wait_for(500ms), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(app.data_dir() / "config.json"));

    // The release has to come before get(), which blocks until the save is done.
    other_process.release();
    EXPECT_EQ(save.get().outcome, Settlement::Outcome::Ok);
    EXPECT_EQ(read_bytes(app.data_dir() / "config.json"), "mine");
}

TEST(AppConfigTest, MissingDataDirectoryIsAConfigError) {
    testing::RecordingEventSink events;
    // An AppPaths that cannot name the data directory behaves like a user without HOME.
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Copied because the pointers from getenv need not survive a change to the environment.
    // Whether each pointer was null is still used below, so a variable that was unset stays unset.
    const std::string saved_home = home ? home : "";
    const std::string saved_xdg = xdg ? xdg : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // The paths are taken while both variables are missing. The environment is put back at once,
    // before the core starts, so that later tests find it as it was.
    auto paths = AppPaths::from_environment();
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
    if (xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);

    auto core = Core::start(std::move(paths), events, StartMode::SingleCall);
    // One command for the configuration and one for the history, since both need the data
    // directory and must report its absence alike.
    for (const char* command : {"load_app_config", "list_history"}) {
        const auto settlement = core->router().call(command, json::object());
        ASSERT_EQ(settlement.outcome, Settlement::Outcome::Error);
        const auto error = json::parse(settlement.body);
        EXPECT_EQ(error["type"], "ConfigError");
        EXPECT_TRUE(
            error["message"].get<std::string>().starts_with("Failed to get app data directory: "));
    }
}

TEST(TextFileTest, ReadAndWriteAtChosenPaths) {
    TestCore app;
    const auto path = (app.temp_dir() / "summary.md").string();
    const std::string text = "# Verslag\n\nÉén regel — ✓\n";
    EXPECT_EQ(app.ok("write_text_file", {{"path", path}, {"content", text}}), json(nullptr));
    EXPECT_EQ(app.ok("read_text_file", {{"path", path}}), json(text));
    // Shorter than the text before it, so anything left of the old content would show.
    app.ok("write_text_file", {{"path", path}, {"content", "short"}});
    EXPECT_EQ(read_bytes(path), "short");
}

TEST(TextFileTest, AWriteReplacesTheFileWholeKeepingItsModeAndWritesThroughALink) {
    TestCore app;
    const auto dir = app.temp_dir();
    const auto umask_now = [] {
        // The mask can only be read by setting it, so it is set to 0 and put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }();
    const auto mode = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::mask;
    };

    app.ok("write_text_file", {{"path", (dir / "new.md").string()}, {"content", "new"}});
    // A new file gets the usual mode under the user's mask: with a mask of 022, 0666 becomes 0644.
    EXPECT_EQ(mode(dir / "new.md"), static_cast<fs::perms>(0666 & ~umask_now));

    write_bytes(dir / "private.md", "an older and longer text");
    // Narrower than what a new file gets under a common mask, so a replacement that did not carry
    // the mode over would be noticed.
    fs::permissions(dir / "private.md", static_cast<fs::perms>(0600));
    app.ok("write_text_file", {{"path", (dir / "private.md").string()}, {"content", "short"}});
    EXPECT_EQ(read_bytes(dir / "private.md"), "short");
    EXPECT_EQ(mode(dir / "private.md"), static_cast<fs::perms>(0600));

    fs::create_directories(dir / "real");
    write_bytes(dir / "real" / "notes.md", "old");
    // Both targets are relative, so they count from the directory of the link and not from the
    // working directory. The second one does not exist yet, and the write has to create it there.
    fs::create_symlink("real/notes.md", dir / "link.md");
    fs::create_symlink("real/later.md", dir / "dangling.md");
    app.ok("write_text_file", {{"path", (dir / "link.md").string()}, {"content", "through"}});
    app.ok("write_text_file", {{"path", (dir / "dangling.md").string()}, {"content", "made"}});
    // Renaming a new file onto the link's own path would have turned the link into a plain file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.md"));
    EXPECT_EQ(read_bytes(dir / "real" / "notes.md"), "through");
    EXPECT_EQ(read_bytes(dir / "real" / "later.md"), "made");

    // The full list of names proves that no temporary file is left, neither beside the links nor
    // beside their targets.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    EXPECT_EQ(names, (std::set<std::string>{"new.md", "private.md", "real", "real/notes.md",
                                            "real/later.md", "link.md", "dangling.md"}));
}

TEST(TextFileTest, FailuresNameThePathAndNeverCreateDirectories) {
    TestCore app;
    struct Case {
        std::string command;
        std::filesystem::path path;
        std::string type;
        std::string prefix;
    };
    write_bytes(app.temp_dir() / "latin1.txt", "caf\xE9");
    const std::vector<Case> cases = {
        {"read_text_file", app.temp_dir() / "missing.txt", "FileReadError",
         "Failed to read file '"},
        {"read_text_file", app.temp_dir() / "latin1.txt", "FileReadError", "Failed to read file '"},
        {"write_text_file", app.temp_dir() / "no" / "such" / "dir.txt", "FileWriteError",
         "Failed to write file '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both commands get the same arguments; reading has no use for the content.
        const auto error = app.error(c.command, {{"path", c.path.string()}, {"content", "x"}});
        EXPECT_EQ(error["type"], c.type);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(error["message"].get<std::string>().rfind(c.prefix + c.path.string() + "': ", 0),
                  0u)
            << error.dump();
    }
    // The failed write must not have made the missing parent directories on its way.
    EXPECT_FALSE(fs::exists(app.temp_dir() / "no"));
}

}  // namespace
}  // namespace taliro
