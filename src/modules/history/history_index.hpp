#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "modules/history/history_entry.hpp"
#include "modules/history/search_text.hpp"
#include "modules/history/vocabulary.hpp"
#include "platform/directory_watch.hpp"

namespace taliro {

// What the history list shows of one session. `file` is the entry file's name without ".json",
// the key by which the session is fetched and deleted.
struct SessionListing {
    std::string file;
    std::string id;
    std::string created_at;
    std::string origin;
    std::string style_name;
    std::string preview;

    static constexpr auto kWire = wire_record(
        "SessionListing", field("file", &SessionListing::file), field("id", &SessionListing::id),
        field("createdAt", &SessionListing::created_at),
        described_field<TranscriptOrigin>("origin", &SessionListing::origin),
        field("styleName", &SessionListing::style_name),
        field("preview", &SessionListing::preview));
};

// A session found by a search, with a piece of the text around its matches.
struct SessionHit {
    SessionListing session;
    Excerpt excerpt;

    static constexpr auto kWire = wire_record("SessionHit", spread(&SessionHit::session),
                                              field("excerpt", &SessionHit::excerpt));
};

// How far the first build of the index has come: `indexed` of `total` sessions read, `total`
// being 0 while the files are still being looked at.
struct IndexProgress {
    std::size_t indexed = 0;
    std::size_t total = 0;

    static constexpr auto kWire =
        wire_record("IndexProgress", field("indexed", &IndexProgress::indexed),
                    field("total", &IndexProgress::total));
};

// One page of a longer list, and how long the whole list is. A search counts its matches only
// so far beyond the page: `total_is_lower_bound` says that there may be more than `total`.
// `indexing` is set on a page answered while the index is first built: a list page then comes
// from the file names, and a search has no matches yet.
template <typename Item>
struct ListPage {
    std::vector<Item> items;
    std::size_t total = 0;
    bool total_is_lower_bound = false;
    std::optional<IndexProgress> indexing;
};

// Which part of a list a call asks for.
struct PageRange {
    std::size_t offset = 0;
    std::size_t limit = 0;
};

// How far a build of the index has come, for other threads to read while it runs: the files it
// reads, once it knows which, and how many it has read. Setting `stop` ends it unfinished.
struct BuildProgress {
    std::atomic<std::size_t> to_read{0};
    std::atomic<std::size_t> read{0};
    std::atomic<bool> stop{false};
};

// A full-text index of the history directory, kept in an SQLite file that is only a cache: the
// entry files are the truth. Every call first brings the index up to date with the files (new,
// changed, removed, unreadable), and an index file that is missing, damaged or of another layout
// is made again from them. The first call looks at every file; later calls of the same object
// read only the files the directory's change notices name, unless notices were lost or the
// directory was replaced, so an object kept open answers in a time that does not grow with the
// number of sessions. Several connections, in this process or others, may use one index file at
// once. One object serves one thread at a time.
class HistoryIndex {
  public:
    // Opens the index at `index_file` (":memory:" keeps it in memory) for `history_dir`.
    static tl::expected<HistoryIndex, std::string> open(const std::filesystem::path& index_file,
                                                        const std::filesystem::path& history_dir);

    // Sessions in descending id order (byte by byte), the unreadable files left out.
    tl::expected<ListPage<SessionListing>, std::string> list(PageRange range);
    // Sessions whose transcript, summary or style name hold every word typed, the last also as
    // the start of a longer word (see search_text.hpp), in the same order.
    tl::expected<ListPage<SessionHit>, std::string> search(std::string_view typed, PageRange range);
    // Brings the index up to date with every file, as the first call does, telling `progress`
    // how far it has come; fails without a change when `progress.stop` is set meanwhile.
    tl::expected<void, std::string> build(BuildProgress& progress);

  private:
    struct CloseDatabase {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    using Database = std::unique_ptr<sqlite3, CloseDatabase>;
    // A connection and the vocabulary its tokenizer notes words in, which lives as long as it.
    struct Connection {
        Database db;
        Vocabulary* vocabulary;
    };

    HistoryIndex(Connection connection, std::filesystem::path index_file,
                 std::filesystem::path history_dir);
    static tl::expected<Connection, std::string> open_database(const std::filesystem::path& file);
    tl::expected<void, std::string> refresh(BuildProgress* progress);
    // Brings the index up to date with the files named (the stems of "*.json" names), or with
    // every file when `names` is null, telling `progress` (if any) how far it has come.
    tl::expected<void, std::string> update(const std::vector<std::string>* names,
                                           BuildProgress* progress);
    // Brings the index up to date and runs `read` on it; an index found damaged on the way is
    // made again from the files, once.
    tl::expected<void, std::string> read_fresh(
        const std::function<tl::expected<void, std::string>()>& read,
        BuildProgress* progress = nullptr);
    tl::expected<ListPage<SessionListing>, std::string> read_list(PageRange range);
    tl::expected<ListPage<SessionHit>, std::string> read_search(std::string_view typed,
                                                                PageRange range);
    // The full-text query for what was typed: the last word as the whole words it begins, where
    // the vocabulary names few enough, else as a prefix.
    tl::expected<std::string, std::string> match_expression(std::string_view typed);

    Database m_db;
    Vocabulary* m_vocabulary;
    // Set when sqlite finds the index damaged, before a rollback hides the reason.
    bool m_damaged = false;
    std::filesystem::path m_index_file;
    std::filesystem::path m_history_dir;
    // Set once every file has been looked at, while the directory's notices can be trusted.
    std::optional<DirectoryWatch> m_watch;
    // How many sessions are listed, once counted since the last change.
    std::optional<std::size_t> m_listed;
};

}  // namespace taliro
