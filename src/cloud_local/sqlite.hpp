#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/c_handle.hpp"

namespace taliro::cloud_local {

// A prepared statement whose values are always bound as parameters, never spliced into the text.
class Statement {
  public:
    Statement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);

    // Advances to the next row: true when there is one, false when done, an error text otherwise.
    tl::expected<bool, std::string> step();
    // Runs a statement that yields no rows.
    tl::expected<void, std::string> run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;

  private:
    sqlite3* m_db;
    CHandle<sqlite3_stmt, sqlite3_finalize> m_statement;
};

// One SQLite database file; the caller serialises its use.
class Database {
  public:
    static tl::expected<Database, std::string> open(const std::filesystem::path& file);

    tl::expected<Statement, std::string> prepare(std::string_view sql);
    // Runs statements that take no parameters (schema and transaction control).
    tl::expected<void, std::string> execute(const char* sql);

  private:
    explicit Database(sqlite3* db) : m_db(db) {}
    CHandle<sqlite3, sqlite3_close_v2> m_db;
};

}  // namespace taliro::cloud_local
