#include "modules/history/history_index.hpp"

#include <system_error>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "modules/history/history_entry.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// Raised whenever the layout below changes, so that an index of another version is made again.
constexpr int kLayoutVersion = 1;

constexpr const char* kLayout = R"sql(
CREATE TABLE sessions(
    file TEXT PRIMARY KEY NOT NULL,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    id TEXT, -- NULL for a file that is not a readable entry
    created_at TEXT, kind TEXT, style_name TEXT, preview TEXT);
CREATE INDEX sessions_newest_first ON sessions(id DESC, file DESC) WHERE id IS NOT NULL;
CREATE VIRTUAL TABLE texts USING fts5(style_name, transcript, summary,
    tokenize = 'unicode61 remove_diacritics 2');
)sql";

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

// When an entry file was last seen: a file whose size or modification time differs is read again.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The entry files of the history directory as list_history takes them: names ending in ".json"
// that lead to a regular file, by name without the extension. An absent or unlistable directory
// holds none.
std::unordered_map<std::string, FileStamp> entry_files(const fs::path& dir) {
    std::unordered_map<std::string, FileStamp> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        std::error_code stat_error;
        if (!it->is_regular_file(stat_error)) continue;
        const auto size = it->file_size(stat_error);
        if (stat_error) continue;
        const auto mtime = it->last_write_time(stat_error);
        if (stat_error) continue;
        files.emplace(path.stem().string(),
                      FileStamp{static_cast<std::int64_t>(size),
                                static_cast<std::int64_t>(mtime.time_since_epoch().count())});
    }
    return files;
}

std::optional<HistoryEntry> read_entry(const fs::path& path) {
    const auto text = read_text_file(path);
    if (!text) return std::nullopt;
    auto entry =
        history_entry_from_json(nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false));
    if (!entry) return std::nullopt;
    return std::move(*entry);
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

tl::expected<std::size_t, std::string> count(sqlite3* db, std::string_view sql,
                                             const std::string* match = nullptr) {
    TALIRO_TRY(auto statement, prepare(db, sql));
    if (match != nullptr) bind_text(statement.get(), 1, *match);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return static_cast<std::size_t>(sqlite3_column_int64(statement.get(), 0));
}

}  // namespace

HistoryIndex::HistoryIndex(Database db, fs::path index_file, fs::path history_dir)
    : m_db(std::move(db)),
      m_index_file(std::move(index_file)),
      m_history_dir(std::move(history_dir)) {}

tl::expected<HistoryIndex::Database, std::string> HistoryIndex::open_database(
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
    }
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
    return db;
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

tl::expected<void, std::string> HistoryIndex::refresh() {
    sqlite3* db = m_db.get();
    auto on_disk = entry_files(m_history_dir);
    if (auto begun = execute(db, "BEGIN IMMEDIATE"); !begun) return begun;
    auto apply = [&]() -> tl::expected<void, std::string> {
        // Each statement is checked as it is made, so that a failure's code is still sqlite's last.
        TALIRO_TRY(auto known, prepare(db, "SELECT rowid, file, size, mtime FROM sessions"));
        TALIRO_TRY(auto forget_session, prepare(db, "DELETE FROM sessions WHERE rowid = ?1"));
        TALIRO_TRY(auto forget_text, prepare(db, "DELETE FROM texts WHERE rowid = ?1"));
        TALIRO_TRY(auto add_session,
                   prepare(db,
                           "INSERT INTO sessions(file, size, mtime, id, created_at, kind, "
                           "style_name, preview) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        TALIRO_TRY(auto add_text, prepare(db,
                                          "INSERT INTO texts(rowid, style_name, transcript, "
                                          "summary) VALUES (?1, ?2, ?3, ?4)"));

        std::vector<std::int64_t> stale;
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(known.get())) == SQLITE_ROW) {
            const auto found = on_disk.find(column_text(known.get(), 1));
            const FileStamp stamp{sqlite3_column_int64(known.get(), 2),
                                  sqlite3_column_int64(known.get(), 3)};
            if (found != on_disk.end() && found->second == stamp)
                on_disk.erase(found);
            else
                stale.push_back(sqlite3_column_int64(known.get(), 0));
        }
        if (status != SQLITE_DONE)
            return tl::unexpected(database_error(db, "The history index could not be read"));

        for (const auto rowid : stale) {
            for (auto* forget : {&forget_session, &forget_text}) {
                sqlite3_bind_int64(forget->get(), 1, rowid);
                if (auto done = run(db, forget->get()); !done) return done;
            }
        }
        for (const auto& [file, stamp] : on_disk) {
            const auto entry = read_entry(m_history_dir / (file + ".json"));
            sqlite3_stmt* session = add_session.get();
            sqlite3_clear_bindings(session);
            bind_text(session, 1, file);
            sqlite3_bind_int64(session, 2, stamp.size);
            sqlite3_bind_int64(session, 3, stamp.mtime);
            if (entry) {
                bind_text(session, 4, entry->id);
                bind_text(session, 5, entry->created_at);
                bind_text(session, 6, entry->origin);
                bind_text(session, 7, entry->style_name);
                bind_text(session, 8, report_preview(entry->report));
            }
            if (auto done = run(db, session); !done) return done;
            if (!entry) continue;
            sqlite3_stmt* text = add_text.get();
            sqlite3_bind_int64(text, 1, sqlite3_last_insert_rowid(db));
            bind_text(text, 2, without_match_marks(entry->style_name));
            bind_text(text, 3, without_match_marks(entry->transcript));
            bind_text(text, 4, without_match_marks(entry->report));
            if (auto done = run(db, text); !done) return done;
        }
        return execute(db, "COMMIT");
    };
    auto applied = apply();
    if (!applied) {
        m_damaged = is_damaged(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return applied;
}

tl::expected<void, std::string> HistoryIndex::read_fresh(
    const std::function<tl::expected<void, std::string>()>& read) {
    auto result = refresh().and_then(read);
    if (result || !(m_damaged || is_damaged(m_db.get()))) return result;
    m_damaged = false;
    m_db.reset();
    remove_index_files(m_index_file);
    TALIRO_TRY(m_db, open_database(m_index_file));
    return refresh().and_then(read);
}

tl::expected<ListPage<SessionListing>, std::string> HistoryIndex::list(PageRange range) {
    ListPage<SessionListing> page;
    TALIRO_RETURN_IF_ERROR(read_fresh([&]() -> tl::expected<void, std::string> {
        TALIRO_TRY(page, read_list(range));
        return {};
    }));
    return page;
}

tl::expected<ListPage<SessionHit>, std::string> HistoryIndex::search(
    const std::string& full_text_query, PageRange range) {
    ListPage<SessionHit> page;
    TALIRO_RETURN_IF_ERROR(read_fresh([&]() -> tl::expected<void, std::string> {
        TALIRO_TRY(page, read_search(full_text_query, range));
        return {};
    }));
    return page;
}

tl::expected<ListPage<SessionListing>, std::string> HistoryIndex::read_list(PageRange range) {
    sqlite3* db = m_db.get();
    ListPage<SessionListing> page;
    TALIRO_TRY(page.total, count(db, "SELECT count(*) FROM sessions WHERE id IS NOT NULL"));
    TALIRO_TRY(auto rows,
               prepare(db,
                       "SELECT file, id, created_at, kind, style_name, preview FROM sessions "
                       "WHERE id IS NOT NULL ORDER BY id DESC, file DESC LIMIT ?1 OFFSET ?2"));
    sqlite3_bind_int64(rows.get(), 1, static_cast<std::int64_t>(range.limit));
    sqlite3_bind_int64(rows.get(), 2, static_cast<std::int64_t>(range.offset));
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(rows.get())) == SQLITE_ROW)
        page.items.push_back(listing_from_row(rows.get()));
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return page;
}

tl::expected<ListPage<SessionHit>, std::string> HistoryIndex::read_search(const std::string& query,
                                                                          PageRange range) {
    sqlite3* db = m_db.get();
    ListPage<SessionHit> page;
    TALIRO_TRY(page.total, count(db, "SELECT count(*) FROM texts WHERE texts MATCH ?1", &query));
    // The page is chosen first, so that excerpts are made for its sessions alone.
    TALIRO_TRY(auto rows, prepare(db, R"sql(
        WITH chosen AS (
            SELECT sessions.rowid FROM texts JOIN sessions ON sessions.rowid = texts.rowid
            WHERE texts MATCH ?1 ORDER BY sessions.id DESC, sessions.file DESC
            LIMIT ?2 OFFSET ?3)
        SELECT sessions.file, sessions.id, sessions.created_at, sessions.kind,
               sessions.style_name, sessions.preview, snippet(texts, -1, char(1), char(2), '…', 16)
        FROM texts JOIN sessions ON sessions.rowid = texts.rowid
        WHERE texts MATCH ?1 AND texts.rowid IN chosen
        ORDER BY sessions.id DESC, sessions.file DESC)sql"));
    bind_text(rows.get(), 1, query);
    sqlite3_bind_int64(rows.get(), 2, static_cast<std::int64_t>(range.limit));
    sqlite3_bind_int64(rows.get(), 3, static_cast<std::int64_t>(range.offset));
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(rows.get())) == SQLITE_ROW)
        page.items.push_back({.session = listing_from_row(rows.get()),
                              .excerpt = excerpt_from_marked(column_text(rows.get(), 6))});
    if (status != SQLITE_DONE)
        return tl::unexpected(database_error(db, "The history index could not be read"));
    return page;
}

}  // namespace taliro
