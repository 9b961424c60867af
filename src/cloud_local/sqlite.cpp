/*
 * Wraps the SQLite C API so that failed opens, prepares and steps come back as error texts. A
 * Database compiles SQL into a Statement, whose values are bound before it is stepped and whose
 * columns are read from the row it stands on.
 */
#include "cloud_local/sqlite.hpp"

namespace taliro::cloud_local {

// Parameters count from 1, whereas the columns read below count from 0.
Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may end before step()
    // runs.
    sqlite3_bind_text(m_statement.get(), index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_statement.get(), index, value);
    return *this;
}

tl::expected<bool, std::string> Statement::step() {
    const int status = sqlite3_step(m_statement.get());
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    return tl::unexpected(std::string(sqlite3_errmsg(m_db)));
}

// Takes a single step and drops its flag, so a returned row is not an error.
tl::expected<void, std::string> Statement::run() {
    return step().map([](bool) {});
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement.get(), column);
}

std::string Statement::text(int column) const {
    // The text is fetched before its size, since the fetch may convert the value and change the
    // byte count. NULL becomes an empty string.
    const auto* bytes = sqlite3_column_text(m_statement.get(), column);
    if (bytes == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column)));
}

tl::expected<Database, std::string> Database::open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    const int status = sqlite3_open_v2(
        file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    // Owning the handle before the status check closes it on failure too, as SQLite usually hands
    // one out even then.
    Database database(db);
    if (status != SQLITE_OK)
        return tl::unexpected(db != nullptr ? std::string(sqlite3_errmsg(db))
                                            : std::string(sqlite3_errstr(status)));
    // Another process holding the file briefly should delay us, not fail a request.
    sqlite3_busy_timeout(db, 5000);
    return database;
}

tl::expected<Statement, std::string> Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK)
        return tl::unexpected(std::string(sqlite3_errmsg(m_db.get())));
    return Statement(m_db.get(), statement);
}

tl::expected<void, std::string> Database::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message != nullptr ? message : "unknown SQLite error";
    sqlite3_free(message);
    return tl::unexpected(std::move(text));
}

}  // namespace taliro::cloud_local
