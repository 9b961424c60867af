/*
 * Pins down the naming scheme that ties recordings, system tracks, mixes and working files
 * together. The name alone decides whether a file counts as a recording or as derived from one, so
 * the functions that make names and those that classify them must agree; several tests feed the
 * output of one into the other. The remaining tests cover splitting and quoting paths, with bytes
 * that are not UTF-8 among the input, and claiming a free working name on disk.
 */
#include <gtest/gtest.h>

#include <regex>

#include "modules/recordings/recording_names.hpp"
#include "platform/file_names.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using testing::TempDir;

TEST(RecordingNamesTest, ClassifiesNamesForTheSweep) {
    const struct {
        std::string_view name;
        bool recording;
        bool derived;
    } cases[] = {
        {"taliro_companion_1b4e.webm", true, false},
        {"taliro_companion_", true, false},
        {"taliro_companion_1b4e_chunk_3.wav", true, true},
        {"taliro_companion_1b4e_norm.ogg", true, true},
        {"taliro_companion_1b4e_fixed.webm", true, true},
        {"taliro_companion_1b4e_system.wav", true, true},
        {"taliro_companion_1b4e_meeting.m4a", true, true},
        {"taliro_companion_x_meeting_micsplit.mp3", true, true},
        {"taliro_companion_x_meeting-2_syssplit.mp3", true, true},
        // A marker needs its closing character: "_norm" alone is part of a primary name.
        {"taliro_companion_normal.webm", true, false},
        {"taliro_companion_x_normwav", true, false},
        {"taliro_companion1_chunk_1.wav", false, false},
        {"xtaliro_companion_a_chunk_1.wav", false, false},
        {"Taliro_companion_a.webm", false, false},
        {"taliro_companion_\xff_chunk_1.wav", false, false},
        {"notes.txt", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_recording_file_name(c.name), c.recording);
        EXPECT_EQ(is_derived_file_name(c.name), c.derived);
    }
}

TEST(RecordingNamesTest, NewNamesCarryThePrefixAndAFreshUuid) {
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b. Its 32 hex digits and 4 hyphens make up the 36 characters that the patterns below
    // capture.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::regex recording("taliro_companion_(.{36})\\.webm");
    const std::regex meeting("taliro_companion_(.{36})_meeting\\.m4a");
    std::smatch match;
    const auto first = temp_recording_name("webm");
    ASSERT_TRUE(std::regex_match(first, match, recording)) << first;
    EXPECT_TRUE(std::regex_match(match[1].str(), uuid));
    // This is no system track name, as nothing stands between prefix and extension, so the mix
    // gets a uuid of its own.
    const auto mix = meeting_mix_names("taliro_companion.webm");
    ASSERT_TRUE(std::regex_match(mix.finished, match, meeting)) << mix.finished;
    // The capture in match belongs to mix.finished and is used again for the unfinished name, so
    // both checks must come before the next regex_match overwrites it.
    EXPECT_TRUE(std::regex_match(match[1].str(), uuid));
    // Until it is complete, the mix bears a name that the start-up sweep deletes.
    EXPECT_EQ(mix.unfinished, "taliro_companion_" + match[1].str() + "_meeting.partial.m4a");
    EXPECT_TRUE(is_derived_file_name(mix.unfinished));
    const auto track = system_track_name();
    ASSERT_TRUE(std::regex_match(track, match, std::regex("taliro_companion_(.{36})_system\\.wav")))
        << track;
    EXPECT_TRUE(std::regex_match(match[1].str(), uuid));
    // A second call with the same extension must give another name, or two recordings would share
    // one file.
    EXPECT_NE(temp_recording_name("webm"), first);
}

// A mix bears its system track's uuid, so that the sweep can find the track from the mix.
TEST(RecordingNamesTest, AMixIsNamedAfterItsSystemTrack) {
    // The part between the prefix and "_system.wav", here "4b", is carried over into both names,
    // and system_track_of_mix turns the finished one back into the track's name.
    const auto mix = meeting_mix_names("taliro_companion_4b_system.wav");
    EXPECT_EQ(mix.finished, "taliro_companion_4b_meeting.m4a");
    EXPECT_EQ(mix.unfinished, "taliro_companion_4b_meeting.partial.m4a");
    EXPECT_EQ(system_track_of_mix(mix.finished), "taliro_companion_4b_system.wav");
    // A system path of another name gives the mix a fresh uuid.
    for (const auto* other : {"notes_system.wav", "taliro_companion_4b.wav"})
        EXPECT_TRUE(std::regex_match(meeting_mix_names(other).finished,
                                     std::regex("taliro_companion_.{36}_meeting\\.m4a")))
            << other;
    // Only a finished mix with the prefix leads back to a track. The partial name must not,
    // although it holds the same "4b".
    for (const auto* not_a_mix :
         {"taliro_companion_4b.wav", "taliro_companion_4b_meeting.partial.m4a", "x_meeting.m4a"})
        EXPECT_EQ(system_track_of_mix(not_a_mix), std::nullopt) << not_a_mix;
}

TEST(RecordingNamesTest, SplitsStemAndExtensionOfTheLastComponent) {
    const struct {
        std::string_view path;
        std::optional<std::string> stem;
        std::optional<std::string> extension;
    } cases[] = {
        {"/a/talk.MP3", "talk", "MP3"},
        {"talk", "talk", std::nullopt},
        {"/a/b.tar.gz", "b.tar", "gz"},
        {"/a/.profile", ".profile", std::nullopt},
        {"/a/.x.ogg", ".x", "ogg"},
        {"/a/rec.webm/", "rec", "webm"},
        {"/a/b/..", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {"/a/\xff.wav", std::nullopt, "wav"},
        {"/a/x.w\xff", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_stem(c.path), c.stem);
        EXPECT_EQ(file_extension(c.path), c.extension);
    }
    // A bare file name has no parent, and the answer is then "." instead of an empty path.
    EXPECT_EQ(working_dir_of("talk.m4a"), ".");
    EXPECT_EQ(working_dir_of("/a/talk.m4a"), "/a");
}

TEST(RecordingNamesTest, QuotesPathsWithEscapesForBadBytes) {
    // The expected text is a raw string: the bad byte turns into the four visible characters \xff.
    // Valid UTF-8 such as é stays as it is, while quotes and line breaks are escaped.
    EXPECT_EQ(quoted_path("/tmp/a\xff.wav"), R"("/tmp/a\xff.wav")");
    EXPECT_EQ(quoted_path("/tmp/\"é\"\n"), R"("/tmp/\"é\"\n")");
    EXPECT_EQ(non_utf8_path_message("Invalid output path ", "/tmp/ok.wav"), std::nullopt);
    EXPECT_EQ(non_utf8_path_message("Invalid output path ", "/t/\xfe"),
              R"(Invalid output path "/t/\xfe")");
}

TEST(RecordingNamesTest, ClaimsAFreeWorkingNameAndNeverTouchesATakenOne) {
    TempDir dir;
    testing::write_bytes(dir / "talk_norm.wav", "mine");
    testing::write_bytes(dir / "talk-2_norm.wav", "also mine");

    // The plain name and "-2" are taken, so the count goes on to "-3".
    const auto first = claim_working_file(dir.path(), "talk", "_norm.wav");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir / "talk-3_norm.wav");
    // The claim is the empty file itself. Because it exists from now on, the same request below
    // gets "-4" instead of the same name again.
    EXPECT_EQ(std::filesystem::file_size(*first), 0u);
    // Readable and writable by the owner alone from the moment of the claim, before any audio is
    // in it.
    EXPECT_EQ(std::filesystem::status(*first).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto second = claim_working_file(dir.path(), "talk", "_norm.wav");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "talk-4_norm.wav");
    EXPECT_EQ(testing::read_bytes(dir / "talk_norm.wav"), "mine");
    EXPECT_EQ(testing::read_bytes(dir / "talk-2_norm.wav"), "also mine");

    // A failure other than a taken name ends the search at once: the error names the first
    // candidate, without a number.
    const auto missing_dir = claim_working_file(dir / "gone", "talk", "_norm.wav");
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error(), "Cannot create working file " +
                                       (dir / "gone/talk_norm.wav").string() +
                                       ": No such file or directory");
}

}  // namespace
}  // namespace taliro
