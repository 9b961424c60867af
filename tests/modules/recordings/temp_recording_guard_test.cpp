/*
 * Checks the guard that decides whether a path may be treated as one of the application's
 * temporary recordings. The fixture lays out real files, lookalike directories and symbolic links,
 * since the answer depends on what the file system resolves a path to. ensure_temp_recording
 * returns the resolved path when both name and place fit, and otherwise a ValidationError whose
 * message tells which condition failed. The tests only ask and delete nothing, so each case finds
 * the same tree.
 */
#include <gtest/gtest.h>

#include "modules/recordings/temp_recording_guard.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;

// A temporary directory "<root>/tmp" next to a sibling "<root>/tmp-other" whose name starts
// with the temporary directory's name, and a directory "<root>/elsewhere".
class TempRecordingGuardTest : public ::testing::Test {
  protected:
    TempRecordingGuardTest() {
        fs::create_directories(temp);
        write_bytes(temp / "taliro_companion_a.webm", "a");
        // Its purpose is to make "sub" exist, so that the path through "sub/.." can be resolved.
        write_bytes(temp / "sub" / "keep.txt", "");
        write_bytes(temp / "notes.txt", "mine");
        write_bytes(root / "tmp-other" / "taliro_companion_b.webm", "b");
        write_bytes(root / "elsewhere" / "taliro_companion_c.webm", "c");
        // The link lies inside the temporary directory and has a fitting name, but its target lies
        // outside.
        fs::create_symlink(root / "elsewhere" / "taliro_companion_c.webm",
                           temp / "taliro_companion_link.webm");
        // A second way into the same directory, used below both as part of a path and as the
        // temporary directory itself.
        fs::create_symlink(temp, root / "tmp-link");
        fs::create_symlink(temp / "notes.txt", temp / "taliro_companion_notes.webm");
    }

    TempDir root;
    // Built from root, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path temp = root / "tmp";
};

TEST_F(TempRecordingGuardTest, AnswersTheResolvedPathOfARecordingInsideTheTempDir) {
    // The temporary directory may itself be reached through a link, so the expected path has to be
    // resolved too before the two can be compared.
    const fs::path resolved_temp = fs::canonical(temp);
    const struct {
        fs::path path;
        fs::path temp_dir;
    } cases[] = {
        {temp / "taliro_companion_a.webm", temp},
        {temp / "sub" / ".." / "taliro_companion_a.webm", temp},
        {root / "tmp-link" / "taliro_companion_a.webm", temp},
        {temp / "taliro_companion_a.webm", root / "tmp-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " in " + c.temp_dir.string());
        const auto resolved = ensure_temp_recording(c.path, c.temp_dir);
        ASSERT_TRUE(resolved) << resolved.error().display();
        EXPECT_EQ(*resolved, resolved_temp / "taliro_companion_a.webm");
    }
}

TEST_F(TempRecordingGuardTest, RefusesEverythingElseWithItsReason) {
    const struct {
        fs::path path;
        fs::path temp_dir;
        std::string message;
    } cases[] = {
        {"/", temp, "Invalid path: no filename"},
        {temp / "sub" / "..", temp, "Invalid path: no filename"},
        {temp / "taliro_companion_\xff.webm", temp, "Invalid path: no filename"},
        {temp / "notes.txt", temp, "Refused: not a Taliro recording filename"},
        {temp / "taliro_companion", temp, "Refused: not a Taliro recording filename"},
        {temp / "taliro_companion_gone.webm", temp,
         "Cannot resolve path: No such file or directory"},
        {temp / "taliro_companion_a.webm", root / "no-such-dir",
         "Cannot resolve temp dir: No such file or directory"},
        {root / "elsewhere" / "taliro_companion_c.webm", temp,
         "Refused: path is not inside the temp directory"},
        {temp / "taliro_companion_link.webm", temp,
         "Refused: path is not inside the temp directory"},
        {root / "tmp-other" / "taliro_companion_b.webm", temp,
         "Refused: path is not inside the temp directory"},
        {temp / ".." / "tmp-other" / "taliro_companion_b.webm", temp,
         "Refused: path is not inside the temp directory"},
        // The system calls would act on ".../notes.txt", the part before the NUL.
        {temp.string() + std::string("/notes.txt\0/taliro_companion_x.webm", 35), temp,
         "Invalid path: no filename"},
        // Named like a recording, but what would be deleted is the file it points at.
        {temp / "taliro_companion_notes.webm", temp, "Refused: not a Taliro recording filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto resolved = ensure_temp_recording(c.path, c.temp_dir);
        ASSERT_FALSE(resolved) << *resolved;
        // The kind is the same for each refusal, also when resolving fails; only the message
        // differs.
        EXPECT_EQ(resolved.error(), TaliroError(ErrorKind::ValidationError, c.message));
    }
}

}  // namespace
}  // namespace taliro
