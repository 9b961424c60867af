#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "support/executable.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_app;
using testing::TempDir;
using testing::write_bytes;

// The permission bits of a file or directory, not following a final link.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return info.st_mode & 07777;
}

fs::path private_dir_in(const fs::path& temp) {
    return temp / ("taliro-companion-" + std::to_string(::geteuid()));
}

ProcessResult invoke(const TempDir& root, const std::string& command, const json& args) {
    return run_app(root.path(), {"invoke", command, args.dump()});
}

const json kRecording = {{"audioBase64", "AAEC"}, {"extension", "webm"}};

// Recordings live in a directory of the user's own inside $TMPDIR, which no one else can enter,
// and every file the application keeps is readable by the user alone.
TEST(PrivateTempDirTest, RecordingsConfigurationAndHistoryAreTheUsersAlone) {
    TempDir root;
    fs::create_directories(root / "tmp");
    const unsigned shared_mode = mode_of(root / "tmp");
    const auto saved = invoke(root, "save_temp_audio", kRecording);
    ASSERT_EQ(saved.exit_code, 0) << saved.stdout_data << saved.stderr_data;
    const fs::path recording = json::parse(saved.stdout_data).get<std::string>();
    const fs::path dir = private_dir_in(root / "tmp");
    EXPECT_EQ(recording.parent_path(), dir);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(recording), 0600u);
    // The shared directory itself is left as it was.
    EXPECT_EQ(mode_of(root / "tmp"), shared_mode);

    ASSERT_EQ(invoke(root, "save_app_config", {{"configData", "{}"}}).exit_code, 0);
    const json entry = {{"id", "20260102100000_abc"},
                        {"createdAt", "2026-01-02T10:00:00Z"},
                        {"kind", "typed"},
                        {"styleId", "notes"},
                        {"styleName", "Notes"},
                        {"transcript", "t"},
                        {"summary", "s"}};
    ASSERT_EQ(invoke(root, "save_history_entry", {{"entry", entry}}).exit_code, 0);
    const fs::path data = root / "data" / "com.mervantis.taliro-companion";
    EXPECT_EQ(mode_of(data / "config.json"), 0600u);
    EXPECT_EQ(mode_of(data / "history" / "20260102100000_abc.json"), 0600u);
    // Directories keep the permissions the user's umask gives them.
    EXPECT_EQ(mode_of(data), shared_mode);
    EXPECT_EQ(mode_of(data / "history"), shared_mode);
}

// Whatever stands at the private directory's name and is not a directory of the user's own that
// only the user can enter is refused, and nothing is written into it.
TEST(PrivateTempDirTest, ADirectoryOthersCouldReachIsRefused) {
    struct Case {
        std::string what;
        std::function<void(const fs::path& dir, const fs::path& elsewhere)> prepare;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a link to another directory",
         [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, dir);
         },
         "it is a symbolic link"},
        {"a directory others may enter",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directory(dir);
             fs::permissions(dir, fs::perms(0755));
         },
         "others have access to it (mode 0755)"},
        {"a file", [](const fs::path& dir, const fs::path&) { write_bytes(dir, "x"); },
         "it is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const fs::path dir = private_dir_in(root / "tmp");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "elsewhere");
        c.prepare(dir, root / "elsewhere");

        const auto saved = invoke(root, "save_temp_audio", kRecording);
        EXPECT_EQ(saved.exit_code, 1) << saved.stdout_data;
        const auto error = json::parse(saved.stdout_data);
        EXPECT_EQ(error["type"], "FileWriteError");
        EXPECT_EQ(error["message"],
                  "Failed to write temp audio file: Refusing to keep recordings in " +
                      dir.string() + ": " + c.reason)
            << error;
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    }
}

TEST(PrivateTempDirTest, ADirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    TempDir root;
    const fs::path dir = private_dir_in(root / "tmp");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0700));
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    const auto saved = invoke(root, "save_temp_audio", kRecording);
    EXPECT_EQ(json::parse(saved.stdout_data)["message"],
              "Failed to write temp audio file: Refusing to keep recordings in " + dir.string() +
                  ": it belongs to another user");
    EXPECT_TRUE(fs::is_empty(dir));
}

// A file another user plants in the shared directory, named like a recording and newer than the
// user's own, is neither swept nor offered; the user's own recording is.
TEST(PrivateTempDirTest, TheSweepLooksOnlyAtTheUsersOwnDirectory) {
    TempDir root;
    const auto saved = invoke(root, "save_temp_audio", kRecording);
    ASSERT_EQ(saved.exit_code, 0) << saved.stdout_data;
    const std::string own = json::parse(saved.stdout_data).get<std::string>();
    const fs::path planted = root / "tmp" / "taliro_companion_planted.webm";
    write_bytes(planted, "someone else's file");
    fs::last_write_time(planted, fs::file_time_type::clock::now() + std::chrono::hours(24));

    const auto started = run_app(root.path(), {"--headless"},
                                 R"({"id":1,"cmd":"find_recoverable_recording"})"
                                 "\n");
    ASSERT_EQ(started.exit_code, 0) << started.stderr_data;
    json answer;
    for (const auto& line : testing::json_lines(started.stdout_data))
        if (line.contains("id")) answer = line;
    EXPECT_EQ(answer["ok"]["path"], own) << answer;
    EXPECT_EQ(testing::read_bytes(planted), "someone else's file");
}

}  // namespace
}  // namespace taliro
