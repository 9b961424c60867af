/*
 * Checks paged listing and full-text search of the history, both answered from an SQLite index in
 * the cache directory that is derived from the JSON files in the history directory. Tests add
 * sessions through save_history_entry or by writing files directly, then call list_history_page
 * and search_history and compare the file names they return, in order. The files are the
 * authority: edits, deletions, a replaced directory or a spoiled index must show in the next
 * answer. Many tests therefore list or search once before changing a file, since otherwise the
 * first build would simply pick the change up. Where separate processes matter, run_app starts
 * them on the same root directory.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/executable.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TestCore;
using testing::write_bytes;

// Every entry made here has the same createdAt, so an expected order can come only from ids or
// file names, not from the time.
json entry(const std::string& id, const std::string& transcript = "Hallo wereld",
           const std::string& summary = "A short summary", const std::string& style = "Notes") {
    return {{"id", id},           {"createdAt", "2026-01-02T10:00:00.000Z"},
            {"kind", "meeting"},  {"styleId", "notes"},
            {"styleName", style}, {"transcript", transcript},
            {"summary", summary}};
}

// Goes through the command, so the id must be one that saving accepts; files with other names or
// with a differing inner id are written with write_bytes instead.
void save(TestCore& app, const json& e) {
    app.ok("save_history_entry", {{"entry", e}});
}

// The `file` keys of a listing or search answer, in order.
std::vector<std::string> files_of(const json& page) {
    // Reads `file`, the name without .json, rather than `id`, because the two differ for files
    // dropped in by hand. The page must hold `sessions`: operator[] on a const json may not be
    // used for an absent key.
    std::vector<std::string> files;
    for (const auto& session : page["sessions"]) files.push_back(session["file"]);
    return files;
}

// Asks for 200, the largest page the command accepts, so the result is the whole list only while a
// test has at most 200 sessions.
std::vector<std::string> listed_files(TestCore& app) {
    return files_of(app.ok("list_history_page", {{"limit", 200}}));
}

// Sends no limit, so the default page size applies and a test must expect no more matches than
// that page holds.
std::vector<std::string> found_files(TestCore& app, const std::string& query) {
    return files_of(app.ok("search_history", {{"query", query}}));
}

// The index lies in the cache directory, apart from the history files it is built from, so tests
// can damage it without losing a session.
fs::path index_file(TestCore& app) {
    return app.cache_dir() / "history-index.sqlite3";
}

TEST(HistoryBrowseTest, AListingPageShowsWhatTheListShowsAndTheTotal) {
    TestCore app;
    // The preview keeps 80 characters: 79 times "a" and the first "é", then an ellipsis. That is
    // 81 bytes of UTF-8, so a cut made at 80 bytes would split the letter and fail here.
    const std::string long_summary = std::string(79, 'a') + "éé and more";
    save(app, entry("20260101090000_a", "first", long_summary));
    save(app, entry("20260102090000_b"));
    save(app, entry("20260103090000_c"));

    // Newest first the order is c, b, a, so offset 1 with limit 1 gives b alone, while the total
    // still counts all three.
    const auto page = app.ok("list_history_page", {{"offset", 1}, {"limit", 1}});
    EXPECT_EQ(page, json::parse(R"({"total":3,"sessions":[{"file":"20260102090000_b",
        "id":"20260102090000_b","createdAt":"2026-01-02T10:00:00.000Z","origin":"meeting",
        "styleName":"Notes","preview":"A short summary"}]})"));
    const auto last = app.ok("list_history_page", {{"offset", 2}});
    EXPECT_EQ(last["sessions"][0]["preview"], std::string(79, 'a') + "é…");
    // An offset equal to the total is past the last session and gives an empty page, not an error.
    EXPECT_EQ(app.ok("list_history_page", {{"offset", 3}})["sessions"], json::array());
}

TEST(HistoryBrowseTest, PagesFollowListHistorysOrder) {
    TestCore app;
    for (const char* id :
         {"20260101090000_x", "20260102090000_x", "abc", "abcd", "Abc", "b-1", "b_1"})
        save(app, entry(id));
    // Offsets 0, 3 and 6 give pages of three, three and one, which together must hold each of the
    // seven sessions once. A session repeated or skipped at a page boundary makes the lists
    // differ.
    std::vector<std::string> paged;
    for (int offset = 0; offset < 7; offset += 3)
        for (const auto& file :
             files_of(app.ok("list_history_page", {{"offset", offset}, {"limit", 3}})))
            paged.push_back(file);
    std::vector<std::string> listed;
    for (const auto& e : app.ok("list_history")) listed.push_back(e["id"]);
    EXPECT_EQ(paged, listed);
}

// The list is ordered by the ids inside the files, not by the file names. Sessions are then put in
// at the front, at the end and between others, and each time the index must agree with
// list_history, which serves as the reference.
TEST(HistoryBrowseTest, ListAndSearchKeepTheOrderAsSessionsComeAndGo) {
    TestCore app;
    const auto dir = app.data_dir() / "history";
    // Ids that are not their file's name, some sorting before every other and some after.
    write_bytes(dir / "0.json", entry("zz-first-file-last-id").dump());
    write_bytes(dir / "zz.json", entry("0-last-file-first-id").dump());
    for (const char* id : {"20260105090000_x", "20260101090000_x", "20260103090000_x"})
        save(app, entry(id));
    // Paged, the list holds list_history's ids in its order; a search matching every session
    // lists their files in the same order.
    const auto check = [&] {
        std::vector<std::string> files;
        std::vector<std::string> ids;
        // Stops at the first empty page instead of trusting the total. With five sessions the
        // offsets 0, 2, 4 and 6 give pages of two, two, one and none.
        for (int offset = 0;; offset += 2) {
            const auto page = app.ok("list_history_page", {{"offset", offset}, {"limit", 2}});
            if (page["sessions"].empty()) break;
            for (const auto& session : page["sessions"]) {
                files.push_back(session["file"]);
                ids.push_back(session["id"]);
            }
        }
        std::vector<std::string> listed;
        for (const auto& e : app.ok("list_history")) listed.push_back(e["id"]);
        EXPECT_EQ(ids, listed);
        // Each entry has the default transcript "Hallo wereld", so this query matches them all and
        // shows the search order next to the list order.
        EXPECT_EQ(found_files(app, "hallo"), files);
    };
    // Builds the index from the first five sessions, so that the saves below have to be fitted
    // into an existing order.
    check();
    // Sessions added between the others, one at a time, after the first build.
    for (const char* id : {"20260102090000_x", "20260104090000_x", "20260102090000_y",
                           "20260102090000_w", "20260106090000_x", "1", "zzz"}) {
        // "zzz" goes before "zz-first-file-last-id", because "z" is a higher byte than "-", and
        // "1" goes just ahead of "0-last-file-first-id" at the end. Both ends of the order are
        // thus extended as well as its middle.
        save(app, entry(id));
        check();
    }
    // The file keeps its name but its inner id now starts with 20260107, so the session must move
    // past 20260106090000_x. An index that updated the text and kept the old place would fail.
    write_bytes(dir / "20260102090000_w.json", entry("20260107090000_moved").dump());
    fs::remove(dir / "20260104090000_x.json");
    check();
}

TEST(HistoryBrowseTest, TheIndexFollowsTheFilesChangedBehindItsBack) {
    TestCore app;
    save(app, entry("20260101090000_kept"));
    save(app, entry("20260102090000_changed"));
    save(app, entry("20260103090000_deleted"));
    save(app, entry("20260104090000_corrupted"));
    // This listing makes the index before the files change; without it the checks below would test
    // a first build only.
    ASSERT_EQ(listed_files(app).size(), 4u);

    const auto dir = app.data_dir() / "history";
    fs::remove(dir / "20260103090000_deleted.json");
    write_bytes(dir / "20260104090000_corrupted.json", "{\"id\":");
    write_bytes(dir / "20260102090000_changed.json",
                entry("20260102090000_changed", "kokosnoot in de tuin").dump());
    // A file dropped in by hand, whose inner id differs from its name.
    write_bytes(dir / "dropped.json", entry("20260105090000_inner", "ananas").dump());

    // "dropped" comes first because its inner id starts with 20260105, although the listing names
    // it by its file.
    EXPECT_EQ(listed_files(app), (std::vector<std::string>{"dropped", "20260102090000_changed",
                                                           "20260101090000_kept"}));
    EXPECT_EQ(found_files(app, "kokosnoot"), std::vector<std::string>{"20260102090000_changed"});
    EXPECT_EQ(found_files(app, "ananas"), std::vector<std::string>{"dropped"});
    // The file name is what fetches the session; the answer still carries the inner id.
    EXPECT_EQ(app.ok("get_history_entry", {{"id", "dropped"}})["id"], "20260105090000_inner");
    // A file that cannot be parsed leaves the listing but stays on disk, so that it can be mended.
    EXPECT_TRUE(fs::exists(dir / "20260104090000_corrupted.json"));

    // A corrupted file mended by hand comes back.
    write_bytes(dir / "20260104090000_corrupted.json", entry("20260104090000_corrupted").dump());
    EXPECT_EQ(listed_files(app).size(), 4u);
}

// Writes `text` over the file in place, keeping its size, and sets its modification time back.
void edit_keeping_size_and_time(const fs::path& file, const std::string& text) {
    // Size and time are read before the write, as both are needed afterwards to hide the edit. The
    // assertion at the end catches a text of another length, which would make the change easy to
    // see and the test pointless. Being in a helper, it ends only this function, not the calling
    // test.
    const auto size = fs::file_size(file);
    const auto modified = fs::last_write_time(file);
    write_bytes(file, text);
    fs::last_write_time(file, modified);
    ASSERT_EQ(fs::file_size(file), size);
}

TEST(HistoryBrowseTest, AnEditThatKeepsTheFilesSizeAndTimeIsSeen) {
    // While the index stays open, and by a later process reading the same index.
    TestCore app;
    // The three transcripts "appel peer", "kiwi mango" and "ui pruimen" are ten characters each,
    // and the other members stay the same. The saved file and dump() may order the members
    // differently, but that does not change the length.
    const auto file = app.data_dir() / "history" / "20260101090000_a.json";
    save(app, entry("20260101090000_a", "appel peer"));
    ASSERT_EQ(found_files(app, "appel"), std::vector<std::string>{"20260101090000_a"});
    edit_keeping_size_and_time(file, entry("20260101090000_a", "kiwi mango").dump());
    // The old word must be gone as well as the new one found: a stale row left beside the new one
    // would still match "appel".
    EXPECT_EQ(found_files(app, "appel"), std::vector<std::string>{});
    EXPECT_EQ(found_files(app, "kiwi"), std::vector<std::string>{"20260101090000_a"});

    // The data directory lies two levels below the root that run_app expects, so the new processes
    // use the same files and index as `app`.
    const auto root = app.data_dir().parent_path().parent_path();
    const auto search = [&](const char* query) {
        const auto result =
            testing::run_app(root, {"invoke", "search_history", json{{"query", query}}.dump()});
        EXPECT_EQ(result.exit_code, 0) << result.stderr_data;
        return files_of(json::parse(result.stdout_data));
    };
    // Has a separate process read the index while it matches the file. The next edit then falls
    // between two processes, so what the second needs to notice it cannot come from the first
    // one's memory.
    ASSERT_EQ(search("kiwi"), std::vector<std::string>{"20260101090000_a"});
    edit_keeping_size_and_time(file, entry("20260101090000_a", "ui pruimen").dump());
    EXPECT_EQ(search("kiwi"), std::vector<std::string>{});
    EXPECT_EQ(search("pruimen"), std::vector<std::string>{"20260101090000_a"});
}

TEST(HistoryBrowseTest, AHistoryDirectoryReplacedBehindTheIndexIsReadAgain) {
    TestCore app;
    save(app, entry("20260101090000_old", "appel"));
    ASSERT_EQ(listed_files(app), std::vector<std::string>{"20260101090000_old"});
    const auto dir = app.data_dir() / "history";
    // Both the old directory and its file still exist under another name, so the index must notice
    // that the path now leads to another directory. write_bytes makes the missing directory again.
    fs::rename(dir, app.data_dir() / "history-before");
    write_bytes(dir / "20260102090000_new.json", entry("20260102090000_new", "peer").dump());
    EXPECT_EQ(listed_files(app), std::vector<std::string>{"20260102090000_new"});
    EXPECT_EQ(found_files(app, "appel"), std::vector<std::string>{});
    fs::remove_all(dir);
    // A missing history directory lists as empty, and sessions from before it went must not linger
    // in the index. The write below makes the directory once more, and listing has to recover from
    // that too.
    EXPECT_EQ(listed_files(app), std::vector<std::string>{});
    write_bytes(dir / "20260103090000_back.json", entry("20260103090000_back").dump());
    EXPECT_EQ(listed_files(app), std::vector<std::string>{"20260103090000_back"});
}

TEST(HistoryBrowseTest, ASearchCountsItsMatchesOnlyAThousandBeyondItsPage) {
    testing::TempDir root;
    const auto dir = root / "data" / "com.mervantis.taliro-companion" / "history";
    // Adding i to 100000 keeps the numbers at six digits. All 1002 transcripts hold "appel" and
    // the 501 with an odd i also hold "peer".
    for (int i = 0; i < 1002; ++i) {
        const std::string id = "20260101" + std::to_string(100000 + i) + "_x";
        write_bytes(dir / (id + ".json"), entry(id, i % 2 == 0 ? "appel" : "appel peer").dump());
    }
    const auto search = [&](const json& args) {
        const auto result =
            testing::run_app(root.path(), {"invoke", "search_history", args.dump()});
        EXPECT_EQ(result.exit_code, 0) << result.stderr_data;
        const auto page = json::parse(result.stdout_data);
        return std::make_pair(page["total"].get<int>(), page["totalIsLowerBound"].get<bool>());
    };
    // Counting stops at offset + limit + 1000. Here that is 1001, fewer than the 1002 matches, so
    // the total is a lower bound. With limit 2, or with offset 1 and limit 1, it is 1002: the
    // count is then exact and the flag must be false, though the bound has just been reached.
    EXPECT_EQ(search({{"query", "appel"}, {"limit", 1}}), std::make_pair(1001, true));
    EXPECT_EQ(search({{"query", "appel"}, {"limit", 2}}), std::make_pair(1002, false));
    EXPECT_EQ(search({{"query", "appel"}, {"offset", 1}, {"limit", 1}}),
              std::make_pair(1002, false));
    EXPECT_EQ(search({{"query", "peer"}}), std::make_pair(501, false));
}

TEST(HistoryBrowseTest, WhileTheIndexIsFirstBuiltPagesComeFromTheFileNames) {
    // A process that lives on, with a history long enough that its first build outlasts the
    // calls made meanwhile.
    TestCore app(StartMode::SecondInstance);
    const auto dir = app.data_dir() / "history";
    // Kept in descending order by inserting at the front: index 0 is the last id made, for i =
    // 2999. The five-digit numbers make byte order agree with i.
    std::vector<std::string> newest_first;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = "2026010109" + std::to_string(10000 + i) + "_x";
        write_bytes(dir / (id + ".json"), entry(id, "appel").dump());
        newest_first.insert(newest_first.begin(), id);
    }
    // Sorts first of all and is left out of its page.
    write_bytes(dir / "unreadable.json", "{\"id\":");

    const auto first = app.ok("list_history_page", {{"limit", 50}});
    // The rest of the test needs a build still in progress, so a build that finished sooner stops
    // it here with a message instead of giving confusing failures later.
    ASSERT_TRUE(first.contains("indexing")) << "the index was built before the first page";
    // Before the build is done the total counts file names, so the unreadable file is included:
    // 3000 + 1.
    EXPECT_EQ(first["total"], 3001);
    // The page covers the first 50 names. The unreadable file takes one of those places and is not
    // replaced, which leaves 49 sessions.
    EXPECT_EQ(files_of(first),
              std::vector<std::string>(newest_first.begin(), newest_first.begin() + 49));
    EXPECT_EQ(first["sessions"][0]["preview"], "A short summary");
    // Name 0 is the unreadable file, so name 2000 is newest_first[1999]. Offsets count names here,
    // and skipping the bad file while counting would shift later pages by one.
    EXPECT_EQ(files_of(app.ok("list_history_page", {{"offset", 2000}, {"limit", 2}})),
              std::vector<std::string>(newest_first.begin() + 1999, newest_first.begin() + 2001));

    // Changes made while the build runs reach the index.
    save(app, entry("20260201090000_new", "peer"));
    fs::remove(dir / (newest_first[0] + ".json"));

    // A search finds nothing until the build is done and says how far it has come meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    std::size_t indexed_before = 0;
    json found;
    for (;;) {
        found = app.ok("search_history", {{"query", "peer"}});
        if (!found.contains("indexing")) break;
        EXPECT_EQ(found["sessions"], json::array());
        const std::size_t indexed = found["indexing"]["indexed"];
        // Progress may stand still between two polls but must not go back, nor pass the total it
        // is reported against.
        EXPECT_GE(indexed, indexed_before);
        EXPECT_LE(indexed, found["indexing"]["total"].get<std::size_t>());
        indexed_before = indexed;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no index after 3 minutes";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // "peer" occurs only in the session saved during the build, so finding it shows that the save
    // was not lost.
    EXPECT_EQ(files_of(found), std::vector<std::string>{"20260201090000_new"});
    const auto built = app.ok("list_history_page", {{"limit", 2}});
    EXPECT_FALSE(built.contains("indexing"));
    // 3000 files, plus the one saved, minus the one removed. The unreadable file no longer counts,
    // now that the total comes from the index. newest_first[0] was removed, so newest_first[1]
    // follows the new session.
    EXPECT_EQ(built["total"], 3000);
    EXPECT_EQ(files_of(built), (std::vector<std::string>{"20260201090000_new", newest_first[1]}));
}

// Writes `bytes` over the index file, or sets another layout version on it.
void spoil_index(const fs::path& file, const std::string& how) {
    if (how == "deleted") {
        fs::remove(file);
    } else if (how == "garbage") {
        // The -wal and -shm files go first, because SQLite could otherwise apply a leftover log to
        // the overwritten file. The 8192 bytes lack SQLite's header, so the result is no database
        // at all.
        fs::remove(fs::path(file.string() + "-wal"));
        fs::remove(fs::path(file.string() + "-shm"));
        write_bytes(file, std::string(8192, 'x'));
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The texts' own table is reached through its content table: a connection without the
        // index's tokenizer cannot open it.
        const char* sql = how == "other version" ? "PRAGMA user_version = 99"
                                                 : "DELETE FROM texts_content; DROP TABLE sessions";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

TEST(HistoryBrowseTest, ASpoiledIndexIsMadeAgainFromTheFiles) {
    // Each kind of damage gets its own TestCore, so one repair cannot help the next. The app has
    // already used the index when it is spoiled, so it has to recover while running, not just at a
    // start.
    for (const char* how : {"deleted", "garbage", "other version", "missing table"}) {
        SCOPED_TRACE(how);
        TestCore app;
        save(app, entry("20260101090000_a", "appel"));
        save(app, entry("20260102090000_b", "peer"));
        ASSERT_EQ(listed_files(app).size(), 2u);
        spoil_index(index_file(app), how);
        EXPECT_EQ(listed_files(app),
                  (std::vector<std::string>{"20260102090000_b", "20260101090000_a"}));
        // A search after the listing shows that the searchable texts were rebuilt too, not just
        // the list of sessions.
        EXPECT_EQ(found_files(app, "peer"), std::vector<std::string>{"20260102090000_b"});
    }
}

TEST(HistoryBrowseTest, TwoProcessesListingAtOnceLeaveASoundIndex) {
    // No TestCore is used here: the files are written first, so both processes start without an
    // index and compete to build it.
    testing::TempDir root;
    const auto dir = root / "data" / "com.mervantis.taliro-companion" / "history";
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string id = "2026010109" + std::to_string(1000 + i) + "_x";
        write_bytes(dir / (id + ".json"), entry(id, "woord" + std::to_string(i)).dump());
        expected.insert(expected.begin(), id);
    }
    auto list = [&] {
        return testing::run_app(root.path(), {"invoke", "list_history_page", R"({"limit":200})"});
    };
    // launch::async makes both runs start without waiting for get(). The futures are declared
    // after `root`, so if an assertion returns early they are destroyed first and wait for their
    // processes, and the directory is not removed under a running one.
    auto first = std::async(std::launch::async, list);
    auto second = std::async(std::launch::async, list);
    for (auto* run : {&first, &second}) {
        const auto result = run->get();
        ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
        const auto page = json::parse(result.stdout_data);
        EXPECT_EQ(page["total"], 300);
        EXPECT_EQ(files_of(page),
                  std::vector<std::string>(expected.begin(), expected.begin() + 200));
    }
    // A third process reads the index the two left behind. "woord299" occurs only in the last file
    // written, whose id is expected[0].
    const auto search =
        testing::run_app(root.path(), {"invoke", "search_history", R"({"query":"woord299"})"});
    ASSERT_EQ(search.exit_code, 0) << search.stderr_data;
    EXPECT_EQ(files_of(json::parse(search.stdout_data)), std::vector<std::string>{expected[0]});
}

TEST(HistoryBrowseTest, SearchMatchesEveryWordAcrossTextsAccentsAndCase) {
    TestCore app;
    // The texts are spread over transcript, summary and style name, so the cases below can tell
    // which of them are searched and whether one query may draw on several.
    save(app, entry("20260101090000_nl", "We bespraken de begroting voor het café in Zürich.",
                    "Actiepunten: offerte aanvragen", "Notulen"));
    save(app, entry("20260102090000_en", "The naïve résumé of the quarterly budget.",
                    "Decisions: hire two engineers", "Meeting minutes"));
    save(app,
         entry("20260103090000_syntax", "Use \"quotes\" and a * star, NEAR the - dash (AND) OR NOT",
               "A-B testing", "Plain"));

    const struct {
        const char* query;
        std::vector<std::string> files;
    } cases[] = {
        {"cafe zurich", {"20260101090000_nl"}},                   // accents removed
        {"CAFÉ", {"20260101090000_nl"}},                          // case and accents
        {"naive resume", {"20260102090000_en"}},                  // English accents
        {"begr", {"20260101090000_nl"}},                          // last word as prefix
        {"begr café", {}},                                        // only the last is a prefix
        {"budget begroting", {}},                                 // every word must match
        {"offerte", {"20260101090000_nl"}},                       // the summary
        {"notulen", {"20260101090000_nl"}},                       // the style name
        {"minutes engineers", {"20260102090000_en"}},             // style name and summary
        {"\"quotes\"", {"20260103090000_syntax"}},                // quotes are plain
        {"\"quotes", {"20260103090000_syntax"}},                  // an unbalanced quote
        {"star *", {"20260103090000_syntax"}},                    // a star
        {"NEAR dash", {"20260103090000_syntax"}},                 // NEAR is a word
        {"-dash", {"20260103090000_syntax"}},                     // a minus is no NOT
        {"a-b", {"20260103090000_syntax"}},                       // a hyphen inside
        {"(AND) OR NOT", {"20260103090000_syntax"}},              // operators are words
        {"the", {"20260103090000_syntax", "20260102090000_en"}},  // newest first
        {"?!*\"-()", {}},                                         // only punctuation
        {"— …", {}},                                              // only non-ASCII punctuation
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto page = app.ok("search_history", {{"query", c.query}});
        EXPECT_EQ(files_of(page), c.files);
        // The total must agree with the sessions returned, also for a query without any word,
        // which gives zero matches rather than an error.
        EXPECT_EQ(page["total"], c.files.size());
    }
}

TEST(HistoryBrowseTest, TheLastWordMatchesTheWordsItBeginsAsTheFilesComeAndGo) {
    TestCore app;
    const auto dir = app.data_dir() / "history";
    // "Zürich" is in the summary here and in the transcript of the file added later, so a word
    // start has to be found in both texts.
    save(app, entry("20260101090000_fruit", "kiwi kiwano", "Zürich"));
    std::string many_words;
    for (int i = 0; i < 100; ++i) many_words += " qq" + std::to_string(i);
    save(app, entry("20260102090000_many", many_words));
    save(app, entry("20260103090000_gone", "kiwistraat"));
    // Puts the words of the first three files in the index: "kiw" finds kiwi and kiwistraat. The
    // changes below must then add new words and drop those no file holds any more.
    ASSERT_EQ(found_files(app, "kiw").size(), 2u);
    // Behind the index's back: a file added, one deleted, one edited.
    write_bytes(dir / "20260104090000_later.json",
                entry("20260104090000_later", "Kiwibessen in Zürich").dump());
    // "kiwistraat" was in this file alone. If its word outlived it, "kiwis" would still find
    // something.
    fs::remove(dir / "20260103090000_gone.json");
    write_bytes(dir / "20260102090000_many.json",
                entry("20260102090000_many", many_words + " qqlater").dump());

    const struct {
        const char* query;
        std::vector<std::string> files;
    } cases[] = {
        {"kiw", {"20260104090000_later", "20260101090000_fruit"}},  // words old and new
        {"kiwis", {}},                                              // the deleted file's word
        {"kiwib", {"20260104090000_later"}},                        // the added file's word
        {"KIWI", {"20260104090000_later", "20260101090000_fruit"}},
        {"zür", {"20260104090000_later", "20260101090000_fruit"}},  // folded as the texts
        {"kiwano zu", {"20260101090000_fruit"}},
        {"qq", {"20260102090000_many"}},         // more words than are looked for one by one
        {"qqlat", {"20260102090000_many"}},      // the edited file's new word
        {"kiwi zür", {"20260101090000_fruit"}},  // only the last word is a start
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // "kiwi" alone finds both kiwi and Kiwibessen, but in "kiwi zür" it is no longer the last
        // word and must match whole, which leaves out the later file.
        const auto page = app.ok("search_history", {{"query", c.query}});
        EXPECT_EQ(files_of(page), c.files);
        EXPECT_EQ(page["total"], c.files.size());
    }
}

TEST(HistoryBrowseTest, AnExcerptIsPlainTextWithMatchRangesInUtf16Units) {
    TestCore app;
    save(app, entry("20260101090000_a", "😀 <b>Het</b> café sloot vroeg."));
    const auto found = app.ok("search_history", {{"query", "cafe"}});
    ASSERT_EQ(found["sessions"].size(), 1u);
    const auto& excerpt = found["sessions"][0]["excerpt"];
    // The text comes back unaltered, tags included; the match is marked by ranges beside it, not
    // by markup put into it.
    EXPECT_EQ(excerpt["text"], "😀 <b>Het</b> café sloot vroeg.");
    // The emoji takes two units, the accented letter one.
    EXPECT_EQ(excerpt["ranges"], json::parse("[[14,18]]"));
}

TEST(HistoryBrowseTest, BadInputGetsClearErrors) {
    TestCore app;
    const auto validation = [](const char* message) {
        return json{{"message", message}, {"type", "ValidationError"}};
    };
    // 501 and 500 are the two sides of the length limit: the longer text is refused, the longest
    // allowed one is searched and finds nothing.
    EXPECT_EQ(app.error("search_history", {{"query", std::string(501, 'a')}}),
              validation("Search text is too long"));
    EXPECT_EQ(app.ok("search_history", {{"query", std::string(500, 'a')}})["total"], 0);
    // The nearest values outside the range, checked on both commands because each takes a limit of
    // its own.
    for (int limit : {0, 201}) {
        EXPECT_EQ(app.error("list_history_page", {{"limit", limit}}),
                  validation("Page size must be between 1 and 200"));
        EXPECT_EQ(app.error("search_history", {{"query", "a"}, {"limit", limit}}),
                  validation("Page size must be between 1 and 200"));
    }
    // An absent file and an unreadable one give different error types, so a caller can tell them
    // apart. Asking for an absent entry must not create its file either.
    EXPECT_EQ(app.error("get_history_entry", {{"id", "absent"}})["type"], "FileNotFound");
    write_bytes(app.data_dir() / "history" / "broken.json", "{");
    EXPECT_EQ(app.error("get_history_entry", {{"id", "broken"}})["type"], "ParseError");
    EXPECT_FALSE(fs::exists(app.data_dir() / "history" / "absent.json"));
}

// A file manager's copy of an entry keeps the inner id and gets a name no saved id has; the
// listing names it by its file, and that name fetches and deletes it.
TEST(HistoryBrowseTest, AListedFileIsFetchedAndDeletedByItsFileNameWhateverItIs) {
    TestCore app;
    save(app, entry("20260102100000_aaa", "kokosnoot"));
    const auto dir = app.data_dir() / "history";
    // Saving would refuse these names. "..." is an ordinary name, unlike "." and "..", and a
    // backslash does not separate directories on POSIX systems.
    const std::string names[] = {
        "20260102100000_aaa (copy)", "kopie van café", "a.b", "...", ".verborgen", "a\\b", " "};
    for (const auto& name : names)
        fs::copy_file(dir / "20260102100000_aaa.json", dir / (name + ".json"));

    const auto listed = listed_files(app);
    const auto found = found_files(app, "kokosnoot");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end());
        // All the copies share one inner id, so equal content is expected whatever name is asked
        // for.
        EXPECT_EQ(app.ok("get_history_entry", {{"id", name}}),
                  entry("20260102100000_aaa", "kokosnoot"));
        EXPECT_EQ(app.ok("delete_history_entry", {{"id", name}}), json(nullptr));
        EXPECT_FALSE(fs::exists(dir / (name + ".json")));
    }
    // The original has the same inner id as the deleted copies. A delete that went by that id
    // could have taken it along.
    EXPECT_EQ(listed_files(app), std::vector<std::string>{"20260102100000_aaa"});
}

TEST(HistoryBrowseTest, NamesThatCouldLeadOutOfTheHistoryDirectoryAreRefused) {
    TestCore app;
    save(app, entry("kept"));
    // This is the file that "../outside" would reach from the history directory, so a missing
    // check would really fetch or delete something.
    write_bytes(app.data_dir() / "outside.json", entry("outside").dump());
    const json invalid = {{"message", "Invalid history entry ID format"},
                          {"type", "ValidationError"}};
    // A NUL ends the name for the system: "kept.json\0" would reach kept.json.
    const std::string names[] = {
        "", ".", "..", "../outside", "/outside", "a/b", std::string("kept.json\0", 10)};
    for (const auto& name : names)
        for (const char* command : {"get_history_entry", "delete_history_entry"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            EXPECT_EQ(app.error(command, {{"id", name}}), invalid);
        }
    // Error answers alone would not show that nothing was deleted, so both files that could have
    // been reached are looked for afterwards.
    EXPECT_TRUE(fs::exists(app.data_dir() / "outside.json"));
    EXPECT_EQ(listed_files(app), std::vector<std::string>{"kept"});
}

TEST(HistoryBrowseTest, SegmentsAreKeptAfterTheSevenMembersAndOnlyWhenThereAreAny) {
    TestCore app;
    auto with = entry("with");
    with["segments"] = json::parse(
        R"([{"start":0,"end":1.5,"speaker":"person 1","text":"Hallo"},
            {"start":1.5,"end":3,"speaker":null,"text":"wereld"}])");
    save(app, with);
    auto without = entry("without");
    without["segments"] = json::array();
    save(app, without);

    // Compared as bytes because json equality ignores member order. The segments come last, the
    // numbers 0 and 1.5 keep their form and a null speaker is written out.
    EXPECT_EQ(read_bytes(app.data_dir() / "history" / "with.json"),
              R"({"id":"with","createdAt":"2026-01-02T10:00:00.000Z","kind":"meeting",)"
              R"("styleId":"notes","styleName":"Notes","transcript":"Hallo wereld",)"
              R"("summary":"A short summary","segments":[{"start":0,"end":1.5,)"
              R"("speaker":"person 1","text":"Hallo"},{"start":1.5,"end":3,"speaker":null,)"
              R"("text":"wereld"}]})");
    EXPECT_EQ(app.ok("get_history_entry", {{"id", "with"}}), with);
    // An empty array is treated as no segments: nothing is written, and the entry reads back
    // without the member.
    EXPECT_EQ(read_bytes(app.data_dir() / "history" / "without.json").find("segments"),
              std::string::npos);
    EXPECT_EQ(app.ok("get_history_entry", {{"id", "without"}}), entry("without"));
    // The full listing leaves segments out even for the entry that has them; get_history_entry is
    // the way to read them.
    for (const auto& listed : app.ok("list_history")) EXPECT_FALSE(listed.contains("segments"));

    // The seven other members are valid, so the segment alone, with its start given as text, must
    // get the whole entry refused before a file is written.
    auto bad = entry("bad");
    bad["segments"] = json::parse(R"([{"start":"0","end":1,"text":"x"}])");
    EXPECT_EQ(app.call("save_history_entry", {{"entry", bad}}).outcome,
              Settlement::Outcome::Rejected);
    EXPECT_FALSE(fs::exists(app.data_dir() / "history" / "bad.json"));
}

}  // namespace
}  // namespace taliro
