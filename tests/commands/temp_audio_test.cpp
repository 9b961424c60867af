/*
 * Exercises the commands that save, delete and copy recordings, with real files. Each test builds
 * its own TestCore, calls a command by name with JSON arguments, compares the answer or error, and
 * then looks at the disk. The second look matters most for refusals: a refused call must leave the
 * files as they were. Directories made with TempDir stand for places outside the core's temp
 * directory.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TempDir;
using testing::TestCore;
using testing::write_bytes;

// Builds the error object as the commands answer it, a type and a message, so that a comparison
// fails on a wrong message as well as on a wrong type.
json validation_error(std::string_view message) {
    return {{"type", "ValidationError"}, {"message", message}};
}

TEST(SaveTempAudioTest, WritesTheDecodedBytesUnderAFreshRecordingName) {
    TestCore core;
    // Four base64 characters carry 24 bits, so this input becomes three bytes, the ones compared
    // below.
    const auto path = core.ok("save_temp_audio", {{"audioBase64", "AAEC"}, {"extension", "webm"}});
    ASSERT_TRUE(path.is_string());
    const fs::path saved = path.get<std::string>();
    EXPECT_EQ(saved.parent_path(), core.temp_dir());
    EXPECT_TRUE(std::regex_match(saved.filename().string(),
                                 std::regex("taliro_companion_[0-9a-f-]{36}\\.webm")));
    // The length is passed because the data begins with a zero byte; without it the string would
    // end there and be empty.
    EXPECT_EQ(read_bytes(saved), std::string("\x00\x01\x02", 3));
    // The same input saved again gets another name, so one recording never overwrites the other.
    EXPECT_NE(core.ok("save_temp_audio", {{"audioBase64", "AAEC"}, {"extension", "webm"}}), path);
}

TEST(SaveTempAudioTest, RefusesBadInputAndWritesNothing) {
    TestCore core;
    // The extension becomes part of a file name, so a slash, a dot, a non-ASCII letter and an
    // empty one are refused. The two base64 cases fail differently: "AA=C" has padding at index 2
    // with a character after it, while "not base64!" is 11 characters long, not a multiple of 4,
    // and is refused for its length.
    const struct {
        std::string base64;
        std::string extension;
        std::string message;
    } cases[] = {
        {"AAEC", "we/bm", "Invalid temp file path"},
        {"AAEC", "a.b", "Invalid temp file path"},
        {"AAEC", "", "Invalid temp file path"},
        {"AAEC", "w\xc3\xa9", "Invalid temp file path"},
        {"AAEC", "../x", "Invalid temp file path"},
        {"AA=C", "webm", "Invalid base64 audio data: Invalid padding at offset 2."},
        {"not base64!", "webm", "Invalid base64 audio data: Invalid input length."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension + " " + c.base64);
        EXPECT_EQ(
            core.error("save_temp_audio", {{"audioBase64", c.base64}, {"extension", c.extension}}),
            validation_error(c.message));
    }
    // Looked at once after the loop, which is enough: a file written by any of the cases would
    // still be there.
    EXPECT_TRUE(testing::file_names_in(core.temp_dir()).empty());
}

TEST(SaveTempAudioTest, ReportsAnUnwritableTempDir) {
    TestCore core;
    // Not even the private directory can be made again.
    fs::remove_all(core.temp_dir().parent_path());
    const auto error =
        core.error("save_temp_audio", {{"audioBase64", "AAEC"}, {"extension", "ogg"}});
    // The message carries two layers, the failed write and the reason the directory was refused,
    // and ends in the system's own text for a missing parent.
    EXPECT_EQ(error, json({{"type", "FileWriteError"},
                           {"message",
                            "Failed to write temp audio file: Refusing to keep "
                            "recordings in " +
                                core.temp_dir().string() +
                                ": it cannot be created (No such file or directory)"}}));
}

TEST(DeleteTempAudioTest, DeletesOnlyRecordingsInsideTheTempDir) {
    TestCore core;
    TempDir elsewhere;
    // Each entry made below breaks one rule at most: a wrong name in the right place, a right name
    // in the wrong place, and a directory that fits both rules but cannot be removed as a file.
    const auto temp = core.temp_dir();
    write_bytes(temp / "taliro_companion_a.webm", "a");
    write_bytes(temp / "notes.webm", "mine");
    write_bytes(elsewhere / "taliro_companion_b.webm", "b");
    // This directory has to exist, because a later path goes through it and back with "..".
    fs::create_directories(temp / "sub");
    fs::create_directories(temp / "taliro_companion_dir_chunk_1.wav");

    // Gone already: succeeds without any check, wherever it points.
    EXPECT_EQ(core.ok("delete_temp_audio", {{"path", "/nowhere/notes.txt"}}), nullptr);
    EXPECT_EQ(core.error("delete_temp_audio", {{"path", (temp / "notes.webm").string()}}),
              validation_error("Refused: not a Taliro recording filename"));
    EXPECT_EQ(core.error("delete_temp_audio",
                         {{"path", (elsewhere / "taliro_companion_b.webm").string()}}),
              validation_error("Refused: path is not inside the temp directory"));
    const auto error = core.error("delete_temp_audio",
                                  {{"path", (temp / "taliro_companion_dir_chunk_1.wav").string()}});
    // The name and the place are accepted here, so the failure comes from the deletion itself and
    // has a type of its own.
    EXPECT_EQ(error["type"], "DeleteError");
    EXPECT_EQ(error["message"], "Failed to delete recording: Is a directory");
    EXPECT_TRUE(fs::exists(temp / "notes.webm"));
    EXPECT_TRUE(fs::exists(elsewhere / "taliro_companion_b.webm"));

    // The path is judged by where it leads: through "sub" and back it still names a recording
    // directly inside the temp directory, so the file is deleted.
    EXPECT_EQ(core.ok("delete_temp_audio",
                      {{"path", (temp / "sub" / ".." / "taliro_companion_a.webm").string()}}),
              nullptr);
    EXPECT_FALSE(fs::exists(temp / "taliro_companion_a.webm"));
}

TEST(DeleteTempAudioTest, NeverReachesAnotherFileThroughANulByteOrALink) {
    TestCore core;
    const auto temp = core.temp_dir();
    write_bytes(temp / "important.txt", "keep");
    // The length of 25 counts the NUL, the slash and the 23 characters of the name; without it the
    // text would stop at the NUL. A system call would read this path only up to the NUL and reach
    // important.txt, while its last component looks like a recording.
    const std::string nul_path =
        (temp / "important.txt").string() + std::string("\0/taliro_companion_x.webm", 25);
    const auto refused = core.call("delete_temp_audio", {{"path", nul_path}});
    // This call is rejected instead of answered with an error, so the test uses `call` and
    // searches the body as text.
    EXPECT_EQ(refused.outcome, Settlement::Outcome::Rejected);
    EXPECT_NE(refused.body.find("Invalid path: the name holds a NUL character"), std::string::npos)
        << refused.body;
    // The link's own name fits the pattern, yet the answer is the refusal for a wrong name: the
    // name of the file it points to decides.
    fs::create_symlink(temp / "important.txt", temp / "taliro_companion_x.webm");
    EXPECT_EQ(
        core.error("delete_temp_audio", {{"path", (temp / "taliro_companion_x.webm").string()}}),
        validation_error("Refused: not a Taliro recording filename"));
    // Covers both attempts, the path with the NUL and the link.
    EXPECT_EQ(read_bytes(temp / "important.txt"), "keep");
}

TEST(CopyAudioToTest, ReplacesTheDestinationAndAnswersItAsPassed) {
    TestCore core;
    TempDir target;
    write_bytes(core.temp_dir() / "taliro_companion_a.webm", "recording");
    // The old content is longer than the new, 24 bytes against 9, so a copy that failed to shorten
    // the file would leave a visible tail.
    write_bytes(target / "saved.webm", "an older and longer file");
    // The needless "." stays in the string, which shows that the answer is the caller's text and
    // not a tidied path.
    const std::string dest = (target / "." / "saved.webm").string();

    EXPECT_EQ(core.ok("copy_audio_to",
                      {{"sourcePath", (core.temp_dir() / "taliro_companion_a.webm").string()},
                       {"destPath", dest}}),
              dest);
    EXPECT_EQ(read_bytes(target / "saved.webm"), "recording");
    // The source stays where it is: this is a copy, not a move.
    EXPECT_TRUE(fs::exists(core.temp_dir() / "taliro_companion_a.webm"));
}

TEST(CopyAudioToTest, KeepsTheModeOfTheFileItReplacesAndCopiesThroughALink) {
    TestCore core;
    TempDir target;
    const auto source = (core.temp_dir() / "taliro_companion_a.webm").string();
    write_bytes(source, "recording");
    write_bytes(target / "kept.webm", "older");
    // Shares reading with the group but not with others, so a replacement created with the common
    // default mode of 0644 would be noticed.
    fs::permissions(target / "kept.webm", static_cast<fs::perms>(0640));
    // The target is relative, so it is resolved against the directory the link lies in.
    fs::create_symlink("kept.webm", target / "link.webm");

    core.ok("copy_audio_to",
            {{"sourcePath", source}, {"destPath", (target / "link.webm").string()}});
    // Renaming a finished copy over the destination would turn the link into a plain file, so the
    // copy has to land in the file behind it.
    EXPECT_TRUE(fs::is_symlink(target / "link.webm"));
    EXPECT_EQ(read_bytes(target / "kept.webm"), "recording");
    EXPECT_EQ(fs::status(target / "kept.webm").permissions() & fs::perms::mask,
              static_cast<fs::perms>(0640));
    // The file and the link are the two entries; a third would be a working file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), fs::directory_iterator()), 2);
}

TEST(CopyAudioToTest, ReportsAMissingSourceAndAFailedCopy) {
    TestCore core;
    TempDir target;
    write_bytes(target / "a.webm", "a");
    const std::string missing = (target / "gone.webm").string();
    // The missing source is what gets reported, whatever the destination is.
    EXPECT_EQ(core.error("copy_audio_to", {{"sourcePath", missing}, {"destPath", "/x"}}),
              json({{"type", "FileReadError"}, {"message", "Recording not found at " + missing}}));
    // Here the source exists and the directory "no" does not, so the error is about writing.
    EXPECT_EQ(core.error("copy_audio_to", {{"sourcePath", (target / "a.webm").string()},
                                           {"destPath", (target / "no" / "b.webm").string()}}),
              json({{"type", "FileWriteError"},
                    {"message", "Failed to copy recording: No such file or directory"}}));
    // Copying a file onto itself must not truncate it.
    EXPECT_EQ(core.error("copy_audio_to", {{"sourcePath", (target / "a.webm").string()},
                                           {"destPath", (target / "a.webm").string()}})["type"],
              "FileWriteError");
    EXPECT_EQ(read_bytes(target / "a.webm"), "a");
}

}  // namespace
}  // namespace taliro
