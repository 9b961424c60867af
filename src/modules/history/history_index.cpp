#include "modules/history/history_index.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/try.hpp"
#include "modules/history/history_entry.hpp"
#include "modules/history/match_excerpt.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// Raised whenever the layout below changes, so that an index of another version is made again.
constexpr int kLayoutVersion = 3;

// A session's rowid ascends with its (id, file), the order of the list read backwards, so that a
// page of the list or of a search is read in rowid order and stops when the page is full. New
// sessions are spread out with room between them, so that one sorting between two others finds a
// free rowid: files added in ascending order take kRowidStep after their predecessor.
constexpr const char* kLayout = R"sql(
CREATE TABLE sessions(
    file TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,
    id TEXT NOT NULL, created_at TEXT NOT NULL, origin TEXT NOT NULL, style_name TEXT NOT NULL,
    preview TEXT NOT NULL);
CREATE INDEX sessions_in_order ON sessions(id, file);
-- Files that are no readable entry, so that they are read again only once they change.
CREATE TABLE unreadable(
    file TEXT PRIMARY KEY NOT NULL,
    size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL) WITHOUT ROWID;
CREATE VIRTUAL TABLE texts USING fts5(style_name, transcript, summary,
    tokenize = 'noted unicode61 remove_diacritics 2');
-- Every word the texts have held, as the tokenizer made it (see vocabulary.hpp).
CREATE TABLE words(word TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;
)sql";

// The room left between sessions appended one after the other, and the step by which sessions
// added in ascending order into the room between two others follow each other.
constexpr std::int64_t kRowidGap = std::int64_t{1} << 32;
constexpr std::int64_t kRowidStep = std::int64_t{1} << 16;

// A search counts its matches this far beyond its page; the page says "at least" beyond.
constexpr std::size_t kCountedBeyondPage = 1000;

// The most whole words a search's last word is looked for as; a shorter start that begins more
// is matched as a prefix.
constexpr std::size_t kMostEndings = 64;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

std::string database_error(sqlite3* db, std::string_view what) {
    return std::string(what) + ": " + sqlite3_errmsg(db);
}

tl::expected<void, std::string> execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(database_error(db, "The history index could not be updated"));
    return {};
}

tl::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return Statement(statement);
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? std::string()
                           : std::string(text, sqlite3_column_bytes(statement, column));
}

// Runs a statement that answers no rows.
tl::expected<void, std::string> run(sqlite3* db, sqlite3_stmt* statement) {
    const int status = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be updated"));
    return {};
}

// The entry files of the history directory as list_history takes them: names ending in ".json"
// that lead to a regular file, by name without the extension. An absent or unlistable directory
// holds none.
std::unordered_map<std::string, FileStamp> entry_files(const fs::path& dir) {
    std::unordered_map<std::string, FileStamp> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        if (const auto stamp = file_stamp(path)) files.emplace(path.stem().string(), *stamp);
    }
    return files;
}

// Whether a failure says the index itself cannot be used as it is (damaged, not a database,
// tables missing) rather than that another connection holds it for longer than we wait.
bool is_damaged(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xFF;
    return code != SQLITE_OK && code != SQLITE_BUSY && code != SQLITE_LOCKED;
}

void remove_index_files(const fs::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(file.string() + suffix), ignored);
}

SessionListing listing_from_row(sqlite3_stmt* statement) {
    return {.file = column_text(statement, 0),
            .id = column_text(statement, 1),
            .created_at = column_text(statement, 2),
            .origin = column_text(statement, 3),
            .style_name = column_text(statement, 4),
            .preview = column_text(statement, 5)};
}

tl::expected<std::size_t, std::string> count(sqlite3* db, std::string_view sql) {
    TALIRO_TRY(auto statement, prepare(db, sql));
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return static_cast<std::size_t>(sqlite3_column_int64(statement.get(), 0));
}

FileStamp stamp_from_row(sqlite3_stmt* statement, int first_column) {
    return {.size = sqlite3_column_int64(statement, first_column),
            .modified_ns = sqlite3_column_int64(statement, first_column + 1),
            .changed_ns = sqlite3_column_int64(statement, first_column + 2)};
}

void bind_stamp(sqlite3_stmt* statement, int first_index, const FileStamp& stamp) {
    sqlite3_bind_int64(statement, first_index, stamp.size);
    sqlite3_bind_int64(statement, first_index + 1, stamp.modified_ns);
    sqlite3_bind_int64(statement, first_index + 2, stamp.changed_ns);
}

// Where a file read for the index went.
enum class Added {
    Placed,
    // Left for later: see Placement::InNameOrder.
    Deferred,
    // No rowid is free between the session's neighbours: the index must be made again.
    NoRoom,
};

enum class Placement {
    // Files come in ascending name order, as in a first build: a session whose id is not its
    // file name and that would follow every other is deferred, so that it does not take the
    // place at the end that the files after it need.
    InNameOrder,
    AnyOrder,
};

// The changes of one update of the index, inside its transaction.
class IndexWriter {
  public:
    static tl::expected<IndexWriter, std::string> prepare_for(sqlite3* db, fs::path history_dir) {
        IndexWriter writer(db, std::move(history_dir));
        // Each statement is checked as it is made, so that a failure's code is still sqlite's last.
        TALIRO_TRY(writer.m_find, prepare(db, "SELECT rowid FROM sessions WHERE file = ?1"));
        TALIRO_TRY(writer.m_forget_session, prepare(db, "DELETE FROM sessions WHERE rowid = ?1"));
        TALIRO_TRY(writer.m_forget_text, prepare(db, "DELETE FROM texts WHERE rowid = ?1"));
        TALIRO_TRY(writer.m_forget_unreadable,
                   prepare(db, "DELETE FROM unreadable WHERE file = ?1"));
        TALIRO_TRY(writer.m_add_session,
                   prepare(db,
                           "INSERT INTO sessions(rowid, file, size, modified, changed, id, "
                           "created_at, origin, style_name, preview) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
        TALIRO_TRY(writer.m_add_text, prepare(db,
                                              "INSERT INTO texts(rowid, style_name, transcript, "
                                              "summary) VALUES (?1, ?2, ?3, ?4)"));
        TALIRO_TRY(writer.m_add_unreadable,
                   prepare(db,
                           "INSERT INTO unreadable(file, size, modified, changed) "
                           "VALUES (?1, ?2, ?3, ?4)"));
        TALIRO_TRY(writer.m_last, prepare(db,
                                          "SELECT rowid, id, file FROM sessions "
                                          "ORDER BY rowid DESC LIMIT 1"));
        TALIRO_TRY(writer.m_before, prepare(db,
                                            "SELECT rowid FROM sessions WHERE (id, file) < "
                                            "(?1, ?2) ORDER BY id DESC, file DESC LIMIT 1"));
        TALIRO_TRY(writer.m_after, prepare(db,
                                           "SELECT rowid FROM sessions WHERE (id, file) > "
                                           "(?1, ?2) ORDER BY id, file LIMIT 1"));
        TALIRO_TRY(writer.m_add_word, prepare(db, "INSERT OR IGNORE INTO words(word) VALUES (?1)"));
        return writer;
    }

    // Keeps the words the texts added brought that the vocabulary has not yet noted.
    tl::expected<void, std::string> add_new_words(Vocabulary& vocabulary) {
        for (const auto& word : vocabulary.take_new_words()) {
            bind_text(m_add_word.get(), 1, word);
            TALIRO_RETURN_IF_ERROR(run(m_db, m_add_word.get()));
        }
        return {};
    }

    // Forgets whatever the index holds of `file`.
    tl::expected<void, std::string> forget(const std::string& file) {
        bind_text(m_find.get(), 1, file);
        TALIRO_TRY(const auto rowid, single_rowid(m_find.get()));
        if (rowid) TALIRO_RETURN_IF_ERROR(forget_session(*rowid));
        return forget_unreadable(file);
    }

    tl::expected<void, std::string> forget_session(std::int64_t rowid) {
        m_last_known = false;
        for (auto* forget : {&m_forget_session, &m_forget_text}) {
            sqlite3_bind_int64(forget->get(), 1, rowid);
            TALIRO_RETURN_IF_ERROR(run(m_db, forget->get()));
        }
        return {};
    }

    tl::expected<void, std::string> forget_unreadable(const std::string& file) {
        bind_text(m_forget_unreadable.get(), 1, file);
        return run(m_db, m_forget_unreadable.get());
    }

    // Reads the entry file `file` and adds it: as a session in its place, or as unreadable.
    tl::expected<Added, std::string> add(const std::string& file, const FileStamp& stamp,
                                         Placement placement) {
        const auto entry = read_history_entry_file(m_dir / (file + ".json"));
        if (!entry) {
            sqlite3_stmt* unreadable = m_add_unreadable.get();
            bind_text(unreadable, 1, file);
            bind_stamp(unreadable, 2, stamp);
            TALIRO_RETURN_IF_ERROR(run(m_db, unreadable));
            return Added::Placed;
        }
        TALIRO_TRY(const auto rowid, place(entry->id, file, placement));
        if (!rowid) return placement == Placement::InNameOrder ? Added::Deferred : Added::NoRoom;

        sqlite3_stmt* session = m_add_session.get();
        sqlite3_bind_int64(session, 1, *rowid);
        bind_text(session, 2, file);
        bind_stamp(session, 3, stamp);
        bind_text(session, 6, entry->id);
        bind_text(session, 7, entry->created_at);
        bind_text(session, 8, entry->origin);
        bind_text(session, 9, entry->style_name);
        bind_text(session, 10, report_preview(entry->report));
        TALIRO_RETURN_IF_ERROR(run(m_db, session));
        sqlite3_stmt* text = m_add_text.get();
        sqlite3_bind_int64(text, 1, *rowid);
        bind_text(text, 2, without_match_marks(entry->style_name));
        bind_text(text, 3, without_match_marks(entry->transcript));
        bind_text(text, 4, without_match_marks(entry->report));
        TALIRO_RETURN_IF_ERROR(run(m_db, text));
        return Added::Placed;
    }

  private:
    IndexWriter(sqlite3* db, fs::path history_dir) : m_db(db), m_dir(std::move(history_dir)) {}

    // The rowid of the one row a statement answers, if any; the statement is reset.
    tl::expected<std::optional<std::int64_t>, std::string> single_rowid(sqlite3_stmt* statement) {
        const int status = sqlite3_step(statement);
        std::optional<std::int64_t> rowid;
        if (status == SQLITE_ROW) rowid = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        if (status != SQLITE_ROW && status != SQLITE_DONE)
            return tl::unexpected(database_error(m_db, "The history index could not be read"));
        return rowid;
    }

    // A free rowid between the session's neighbours in (id, file) order; nullopt when it is
    // deferred or when there is no room.
    tl::expected<std::optional<std::int64_t>, std::string> place(const std::string& id,
                                                                 const std::string& file,
                                                                 Placement placement) {
        if (!m_last_known) {
            const int status = sqlite3_step(m_last.get());
            m_last_rowid = 0;
            m_last_key.reset();
            if (status == SQLITE_ROW) {
                m_last_rowid = sqlite3_column_int64(m_last.get(), 0);
                m_last_key.emplace(column_text(m_last.get(), 1), column_text(m_last.get(), 2));
            }
            sqlite3_reset(m_last.get());
            if (status != SQLITE_ROW && status != SQLITE_DONE)
                return tl::unexpected(database_error(m_db, "The history index could not be read"));
            m_last_known = true;
        }
        auto key = std::make_pair(id, file);
        if (!m_last_key || key > *m_last_key) {
            if (placement == Placement::InNameOrder && id != file) return std::nullopt;
            m_last_rowid += kRowidGap;
            m_last_key = std::move(key);
            return m_last_rowid;
        }
        for (auto* neighbour : {&m_before, &m_after}) {
            bind_text(neighbour->get(), 1, id);
            bind_text(neighbour->get(), 2, file);
        }
        TALIRO_TRY(const auto before, single_rowid(m_before.get()));
        TALIRO_TRY(const auto after, single_rowid(m_after.get()));
        const std::int64_t low = before.value_or(0);
        const std::int64_t high = after.value_or(m_last_rowid + kRowidGap);
        if (high - low < 2) return std::nullopt;
        return low + std::min(kRowidStep, (high - low) / 2);
    }

    sqlite3* m_db;
    fs::path m_dir;
    Statement m_find, m_forget_session, m_forget_text, m_forget_unreadable, m_add_session,
        m_add_text, m_add_unreadable, m_last, m_before, m_after, m_add_word;
    // The last session in order, which an appended one follows, once read.
    bool m_last_known = false;
    std::int64_t m_last_rowid = 0;
    std::optional<std::pair<std::string, std::string>> m_last_key;
};

}  // namespace

HistoryIndex::HistoryIndex(Connection connection, fs::path index_file, fs::path history_dir)
    : m_db(std::move(connection.db)),
      m_vocabulary(connection.vocabulary),
      m_index_file(std::move(index_file)),
      m_history_dir(std::move(history_dir)) {}

tl::expected<HistoryIndex::Connection, std::string> HistoryIndex::open_database(
    const fs::path& file) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK)
        return tl::unexpected(database_error(db.get(), "The history index could not be opened"));
    // Another process may be bringing the same index up to date; wait for it rather than fail.
    sqlite3_busy_timeout(db.get(), 30'000);
    if (file != ":memory:") {
        TALIRO_RETURN_IF_ERROR(execute(db.get(), "PRAGMA journal_mode = WAL"));
        // The index is a cache made again when found damaged: a commit need not wait for the disk.
        TALIRO_RETURN_IF_ERROR(execute(db.get(), "PRAGMA synchronous = NORMAL"));
    }
    TALIRO_RETURN_IF_ERROR(add_match_excerpt_function(db.get()));
    TALIRO_TRY(auto* vocabulary, Vocabulary::register_on(db.get()));
    TALIRO_RETURN_IF_ERROR(execute(db.get(), "BEGIN IMMEDIATE"));
    TALIRO_TRY(auto version, count(db.get(), "PRAGMA user_version"));
    if (version == 0) {
        TALIRO_RETURN_IF_ERROR(execute(db.get(), kLayout));
        const std::string set_version = "PRAGMA user_version = " + std::to_string(kLayoutVersion);
        TALIRO_RETURN_IF_ERROR(execute(db.get(), set_version.c_str()));
    } else if (version != kLayoutVersion) {
        return tl::unexpected(std::string("The history index has another layout"));
    }
    TALIRO_RETURN_IF_ERROR(execute(db.get(), "COMMIT"));
    return Connection{.db = std::move(db), .vocabulary = vocabulary};
}

tl::expected<HistoryIndex, std::string> HistoryIndex::open(const fs::path& index_file,
                                                           const fs::path& history_dir) {
    auto db = open_database(index_file);
    if (!db) {
        // The index is only a cache: whatever is wrong with it, it is made again from the files.
        remove_index_files(index_file);
        db = open_database(index_file);
        if (!db) return tl::unexpected(db.error());
    }
    return HistoryIndex(std::move(*db), index_file, history_dir);
}

tl::expected<void, std::string> HistoryIndex::refresh(BuildProgress* progress) {
    if (m_watch) {
        auto changes = m_watch->take_changes();
        if (!changes.lost) {
            if (changes.names.empty()) return {};
            auto updated = update(&changes.names, nullptr);
            // Notices once taken are gone: after a failure only a look at every file will do.
            if (!updated) m_watch.reset();
            return updated;
        }
        m_watch.reset();
    }
    // Watched before it is looked at, so that a change made meanwhile is read twice rather than
    // missed. An absent directory cannot be watched: it is looked at on every call.
    auto watch = DirectoryWatch::start(m_history_dir);
    auto updated = update(nullptr, progress);
    if (updated && watch) m_watch.emplace(std::move(*watch));
    return updated;
}

tl::expected<void, std::string> HistoryIndex::update(const std::vector<std::string>* names,
                                                     BuildProgress* progress) {
    sqlite3* db = m_db.get();
    m_listed.reset();
    std::unordered_map<std::string, FileStamp> on_disk;
    if (names == nullptr) on_disk = entry_files(m_history_dir);
    TALIRO_RETURN_IF_ERROR(execute(db, "BEGIN IMMEDIATE"));
    bool no_room = false;
    auto apply = [&]() -> tl::expected<void, std::string> {
        TALIRO_TRY(auto writer, IndexWriter::prepare_for(db, m_history_dir));
        std::vector<std::pair<std::string, FileStamp>> to_read;
        if (names == nullptr) {
            // Whatever the index holds of a file that is gone or no longer as it was is forgotten;
            // the files left in `on_disk` are then those to read.
            TALIRO_TRY(auto sessions, prepare(db,
                                              "SELECT rowid, file, size, modified, changed "
                                              "FROM sessions"));
            TALIRO_TRY(auto unreadable,
                       prepare(db, "SELECT file, size, modified, changed FROM unreadable"));
            std::vector<std::int64_t> stale_sessions;
            std::vector<std::string> stale_unreadable;
            const auto still_there = [&](sqlite3_stmt* row, int file_column) {
                const auto found = on_disk.find(column_text(row, file_column));
                if (found == on_disk.end() || found->second != stamp_from_row(row, file_column + 1))
                    return false;
                on_disk.erase(found);
                return true;
            };
            int status = SQLITE_ROW;
            while ((status = sqlite3_step(sessions.get())) == SQLITE_ROW)
                if (!still_there(sessions.get(), 1))
                    stale_sessions.push_back(sqlite3_column_int64(sessions.get(), 0));
            if (status == SQLITE_DONE)
                while ((status = sqlite3_step(unreadable.get())) == SQLITE_ROW)
                    if (!still_there(unreadable.get(), 0))
                        stale_unreadable.push_back(column_text(unreadable.get(), 0));
            if (status != SQLITE_DONE)
                return tl::unexpected(database_error(db, "The history index could not be read"));
            for (const auto rowid : stale_sessions)
                TALIRO_RETURN_IF_ERROR(writer.forget_session(rowid));
            for (const auto& file : stale_unreadable)
                TALIRO_RETURN_IF_ERROR(writer.forget_unreadable(file));
            to_read.assign(on_disk.begin(), on_disk.end());
        } else {
            // A file named by a notice is read again whatever its stamp: an edit may keep its
            // size and, within the clock's resolution, its times.
            for (const auto& name : *names) {
                const fs::path path(name);
                if (path.extension() != ".json") continue;
                const std::string file = path.stem().string();
                TALIRO_RETURN_IF_ERROR(writer.forget(file));
                if (const auto stamp = file_stamp(m_history_dir / path))
                    to_read.emplace_back(file, *stamp);
            }
        }
        std::sort(to_read.begin(), to_read.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (progress != nullptr) progress->to_read = to_read.size();
        // Deferred files are counted as read when they are first looked at.
        const auto count_read = [&]() -> tl::expected<void, std::string> {
            if (progress == nullptr) return {};
            if (progress->stop) return tl::unexpected(std::string("The history index was closed"));
            ++progress->read;
            return {};
        };
        std::vector<std::pair<std::string, FileStamp>> deferred;
        for (auto& [file, stamp] : to_read) {
            TALIRO_RETURN_IF_ERROR(count_read());
            TALIRO_TRY(const auto added, writer.add(file, stamp, Placement::InNameOrder));
            if (added == Added::Deferred) deferred.emplace_back(std::move(file), stamp);
        }
        for (const auto& [file, stamp] : deferred) {
            TALIRO_TRY(const auto added, writer.add(file, stamp, Placement::AnyOrder));
            if (added == Added::NoRoom) {
                no_room = true;
                return tl::unexpected(std::string("The history index has no room left in order"));
            }
        }
        TALIRO_RETURN_IF_ERROR(writer.add_new_words(*m_vocabulary));
        return execute(db, "COMMIT");
    };
    auto applied = apply();
    if (!applied) {
        // The words noted on the way were not kept.
        m_vocabulary->forget_noted();
        m_damaged = no_room || is_damaged(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return applied;
}

tl::expected<void, std::string> HistoryIndex::read_fresh(
    const std::function<tl::expected<void, std::string>()>& read, BuildProgress* progress) {
    auto result = refresh(progress).and_then(read);
    if (result || !(m_damaged || is_damaged(m_db.get()))) return result;
    m_damaged = false;
    m_watch.reset();
    m_listed.reset();
    m_db.reset();
    remove_index_files(m_index_file);
    TALIRO_TRY(auto connection, open_database(m_index_file));
    m_db = std::move(connection.db);
    m_vocabulary = connection.vocabulary;
    return refresh(progress).and_then(read);
}

tl::expected<void, std::string> HistoryIndex::build(BuildProgress& progress) {
    return read_fresh([]() -> tl::expected<void, std::string> { return {}; }, &progress);
}

tl::expected<ListPage<SessionListing>, std::string> HistoryIndex::list(PageRange range) {
    ListPage<SessionListing> page;
    TALIRO_RETURN_IF_ERROR(read_fresh([&]() -> tl::expected<void, std::string> {
        TALIRO_TRY(page, read_list(range));
        return {};
    }));
    return page;
}

tl::expected<ListPage<SessionHit>, std::string> HistoryIndex::search(std::string_view typed,
                                                                     PageRange range) {
    ListPage<SessionHit> page;
    TALIRO_RETURN_IF_ERROR(read_fresh([&]() -> tl::expected<void, std::string> {
        TALIRO_TRY(page, read_search(typed, range));
        return {};
    }));
    return page;
}

tl::expected<ListPage<SessionListing>, std::string> HistoryIndex::read_list(PageRange range) {
    sqlite3* db = m_db.get();
    ListPage<SessionListing> page;
    if (!m_listed) {
        TALIRO_TRY(m_listed, count(db, "SELECT count(*) FROM sessions"));
    }
    page.total = *m_listed;
    // The same order as the rowids', read from the narrower index so that an offset skips fast.
    TALIRO_TRY(auto rows, prepare(db,
                                  "SELECT file, id, created_at, origin, style_name, preview "
                                  "FROM sessions ORDER BY id DESC, file DESC LIMIT ?1 OFFSET ?2"));
    sqlite3_bind_int64(rows.get(), 1, static_cast<std::int64_t>(range.limit));
    sqlite3_bind_int64(rows.get(), 2, static_cast<std::int64_t>(range.offset));
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(rows.get())) == SQLITE_ROW)
        page.items.push_back(listing_from_row(rows.get()));
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return page;
}

tl::expected<std::string, std::string> HistoryIndex::match_expression(std::string_view typed) {
    const auto words = typed_words(typed);
    std::string prefix_match = full_text_query(typed);
    if (words.empty()) return prefix_match;
    const auto tokens = m_vocabulary->query_tokens(words.back());
    if (!tokens || tokens->empty()) return prefix_match;
    // Words run up to the last one's bytes followed by anything; 0xFF is never part of UTF-8.
    TALIRO_TRY(auto endings, prepare(m_db.get(),
                                     "SELECT word FROM words WHERE word >= ?1 AND word < ?2 "
                                     "ORDER BY word LIMIT ?3"));
    bind_text(endings.get(), 1, tokens->back());
    bind_text(endings.get(), 2, tokens->back() + '\xFF');
    sqlite3_bind_int64(endings.get(), 3, static_cast<std::int64_t>(kMostEndings + 1));
    std::vector<std::string> whole_words;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(endings.get())) == SQLITE_ROW)
        whole_words.push_back(column_text(endings.get(), 0));
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(m_db.get(), "The history index could not be read"));
    if (whole_words.empty() || whole_words.size() > kMostEndings) return prefix_match;
    // Tokens hold no quote: the tokenizer splits text at them. A group in parentheses joins
    // the phrases before it only through an explicit AND.
    std::string query;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        query += '"';
        query += words[i];
        query += "\" AND ";
    }
    std::string leading;
    for (std::size_t i = 0; i + 1 < tokens->size(); ++i) leading += (*tokens)[i] + ' ';
    query += '(';
    for (const auto& word : whole_words) {
        if (query.back() != '(') query += " OR ";
        query += '"' + leading + word + '"';
    }
    query += ')';
    return query;
}

tl::expected<ListPage<SessionHit>, std::string> HistoryIndex::read_search(std::string_view typed,
                                                                          PageRange range) {
    sqlite3* db = m_db.get();
    ListPage<SessionHit> page;
    TALIRO_TRY(const auto query, match_expression(typed));
    // Matches come newest first, in one pass: the page's with their excerpts, the rest only
    // counted, up to a point.
    const std::size_t counted_to = range.offset + range.limit + kCountedBeyondPage;
    TALIRO_TRY(auto matches, prepare(db,
                                     "SELECT rowid, excerpt(texts, ?3) FROM texts "
                                     "WHERE texts MATCH ?1 ORDER BY rowid DESC LIMIT ?2"));
    ExcerptWindow window{.first = range.offset, .count = range.limit};
    bind_text(matches.get(), 1, query);
    // One more than counted, to tell whether there are more.
    sqlite3_bind_int64(matches.get(), 2, static_cast<std::int64_t>(counted_to + 1));
    sqlite3_bind_pointer(matches.get(), 3, &window, kExcerptWindowType, nullptr);
    std::vector<std::pair<std::int64_t, std::string>> chosen;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(matches.get())) == SQLITE_ROW) {
        if (page.total >= range.offset && chosen.size() < range.limit)
            chosen.emplace_back(sqlite3_column_int64(matches.get(), 0),
                                column_text(matches.get(), 1));
        ++page.total;
    }
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    page.total_is_lower_bound = page.total > counted_to;
    page.total = std::min(page.total, counted_to);

    TALIRO_TRY(auto session, prepare(db,
                                     "SELECT file, id, created_at, origin, style_name, preview "
                                     "FROM sessions WHERE rowid = ?1"));
    for (const auto& [rowid, excerpt] : chosen) {
        sqlite3_bind_int64(session.get(), 1, rowid);
        status = sqlite3_step(session.get());
        if (status == SQLITE_ROW)
            page.items.push_back({.session = listing_from_row(session.get()),
                                  .excerpt = excerpt_from_marked(excerpt)});
        sqlite3_reset(session.get());
        if (status == SQLITE_ROW) status = SQLITE_DONE;
        if (status != SQLITE_DONE) break;
    }
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return page;
}

}  // namespace taliro
