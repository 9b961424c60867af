/*
 * Checks the basic history commands, which save, list and delete entries kept as one JSON file
 * each in the history directory. Entries are saved through the command or planted as raw files,
 * and the tests then look both at the command's answer and at the disk, because a correct answer
 * can hide a wrong file. Listing forgives whatever it cannot read, while saving and deleting
 * report typed errors.
 */
#include <gtest/gtest.h>

#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TestCore;
using testing::write_bytes;

// createdAt is the same for every entry, so order in a listing comes from the ids. The dash in the
// transcript is not ASCII and shows whether text is written as UTF-8 or escaped.
json saved_entry(const std::string& id, const std::string& summary = "summary") {
    return {{"id", id},
            {"createdAt", "2026-01-02T10:00:00Z"},
            {"kind", "meeting"},
            {"styleId", "notes"},
            {"styleName", "Notulen"},
            {"transcript", "Hallo — wereld"},
            {"summary", summary}};
}

// Takes the ids from inside the entries, which need not match the names of their files.
std::vector<std::string> listed_ids(TestCore& app) {
    std::vector<std::string> ids;
    for (const auto& e : app.ok("list_history")) ids.push_back(e["id"]);
    return ids;
}

TEST(HistoryTest, ListingAnEmptyHistoryCreatesNothing) {
    TestCore app;
    EXPECT_EQ(app.ok("list_history"), json::array());
    // Reading must have no side effect: the directory is left for the first save to make.
    EXPECT_FALSE(fs::exists(app.data_dir() / "history"));
}

TEST(HistoryTest, SavedEntriesAreCompactFilesInMemberOrder) {
    TestCore app;
    auto e = saved_entry("20260102100000_abc");
    // A member the format does not know is dropped without an error, so it must be absent from the
    // bytes below.
    e["extra"] = "ignored";
    app.ok("save_history_entry", {{"entry", e}});
    EXPECT_EQ(
        read_bytes(app.data_dir() / "history" / "20260102100000_abc.json"),
        R"({"id":"20260102100000_abc","createdAt":"2026-01-02T10:00:00Z","kind":"meeting",)"
        R"("styleId":"notes","styleName":"Notulen","transcript":"Hallo — wereld","summary":"summary"})");

    // Saving under an existing id replaces the file, so one entry remains and no second copy
    // appears.
    app.ok("save_history_entry", {{"entry", saved_entry("20260102100000_abc", "second")}});
    const auto listed = app.ok("list_history");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["summary"], "second");
}

TEST(HistoryTest, EntriesAreListedByDescendingByteOrderOfTheirIds) {
    TestCore app;
    for (const char* id :
         {"20260101090000_x", "20260102090000_x", "abc", "abcd", "Abc", "b-1", "b_1"})
        app.ok("save_history_entry", {{"entry", saved_entry(id)}});
    // In bytes "_" is above "-", lower case above upper case and letters above digits, and "abcd"
    // is above its own beginning "abc". A comparison by locale or without case would give another
    // order.
    EXPECT_EQ(listed_ids(app), (std::vector<std::string>{"b_1", "b-1", "abcd", "abc", "Abc",
                                                         "20260102090000_x", "20260101090000_x"}));
}

TEST(HistoryTest, InvalidIdsAreRefusedBeforeTouchingTheDisk) {
    TestCore app;
    const json invalid = {{"message", "Invalid history entry ID format"},
                          {"type", "ValidationError"}};
    for (const char* id : {"", "a.b", "a/b", "a b", "caf\xC3\xA9", "..", "a\\b"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(app.error("save_history_entry", {{"entry", saved_entry(id)}}), invalid);
    }
    // A delete takes any name the listing gives (a file manager's copy has spaces and
    // brackets), but none that leads out of the history directory.
    for (const char* id : {"", "a/b", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(app.error("delete_history_entry", {{"id", id}}), invalid);
    }
    // Even the data directory is absent, so the ids were refused before any directory was made for
    // them.
    EXPECT_FALSE(fs::exists(app.data_dir()));
}

TEST(HistoryTest, BadFilesAreLeftOutSilentlyAndKeptOnDisk) {
    TestCore app;
    app.ok("save_history_entry", {{"entry", saved_entry("good")}});
    const auto dir = app.data_dir() / "history";
    // The extension must be exactly .json, so these two are passed over although their content is
    // valid. The other bad ones fail by their content or by being a directory.
    write_bytes(dir / "notes.txt", saved_entry("txt").dump());
    write_bytes(dir / "upper.JSON", saved_entry("upper").dump());
    write_bytes(dir / "broken.json", "{\"id\":");
    write_bytes(dir / "latin1.json", "{\"id\":\"caf\xE9\"}");
    auto missing = saved_entry("missing");
    missing.erase("summary");
    write_bytes(dir / "missing.json", missing.dump());
    auto mistyped = saved_entry("mistyped");
    mistyped["kind"] = 1;
    write_bytes(dir / "mistyped.json", mistyped.dump());
    fs::create_directories(dir / "folder.json");
    write_bytes(dir / "renamed.json", saved_entry("inside-id").dump());

    // "inside-id" comes from renamed.json: a file whose name differs from its id is still valid
    // and is listed by the id inside.
    EXPECT_EQ(listed_ids(app), (std::vector<std::string>{"inside-id", "good"}));
    EXPECT_TRUE(fs::exists(dir / "broken.json"));
}

TEST(HistoryTest, DeletingRemovesTheFileAndAnAbsentEntryIsFine) {
    TestCore app;
    app.ok("save_history_entry", {{"entry", saved_entry("one")}});
    EXPECT_EQ(app.ok("delete_history_entry", {{"id", "one"}}), json(nullptr));
    EXPECT_FALSE(fs::exists(app.data_dir() / "history" / "one.json"));
    // Deleting again succeeds with the same null answer, so a caller may repeat a delete or race
    // another one without handling an error.
    EXPECT_EQ(app.ok("delete_history_entry", {{"id", "one"}}), json(nullptr));
    EXPECT_EQ(app.ok("delete_history_entry", {{"id", "never"}}), json(nullptr));
}

TEST(HistoryTest, DeletingAnIdWhoseNameIsADirectoryFailsAndKeepsIt) {
    TestCore app;
    const auto folder = app.data_dir() / "history" / "folder.json";
    // The directory is empty, and std::filesystem::remove would delete an empty directory without
    // complaint, so this fails unless deletion is limited to files.
    fs::create_directories(folder);
    const auto error = app.error("delete_history_entry", {{"id", "folder"}});
    EXPECT_EQ(error["type"], "DeleteError");
    // Only the start of the message is compared, as what follows it may depend on the system.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to delete history entry: "))
        << error;
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(HistoryTest, AnUnlistableDirectoryListsNothing) {
    TestCore app;
    // A plain file takes the directory's place. Listing treats that as an empty history, but a
    // save has nowhere to write and must say so.
    write_bytes(app.data_dir() / "history", "not a directory");
    EXPECT_EQ(app.ok("list_history"), json::array());
    const auto error = app.error("save_history_entry", {{"entry", saved_entry("x")}});
    EXPECT_EQ(error["type"], "DirectoryError");
}

}  // namespace
}  // namespace taliro
