/*
 * Keeps accounts and their money in SQLite. No balance is stored: it is worked out from the signed
 * entries less the open reservations. A request's money goes through reserve and then either
 * settle or release, while top-ups go through create_checkout and pay_checkout. Each public
 * operation on an open ledger takes m_mutex, directly or through in_transaction. The helpers
 * account_unlocked, insert_entry, end_reservation and find_checkout take no lock and rely on their
 * caller's.
 */
#include "cloud_local/ledger.hpp"

#include <algorithm>
#include <chrono>

#include "base/try.hpp"
#include "cloud_local/tokens.hpp"

namespace taliro::cloud_local {
namespace {

// Runs at each start, so each statement must tolerate an existing file. A column added to a table
// here does not reach files that already have that table. A null paid_at marks a checkout as
// unpaid.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    install_id TEXT PRIMARY KEY,
    key_hash TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS entries(
    id INTEGER PRIMARY KEY,
    install_id TEXT NOT NULL REFERENCES accounts(install_id),
    at INTEGER NOT NULL,
    kind TEXT NOT NULL,
    amount_micros INTEGER NOT NULL,
    description TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS entries_by_account ON entries(install_id);
CREATE TABLE IF NOT EXISTS checkouts(
    session_id TEXT PRIMARY KEY,
    install_id TEXT NOT NULL REFERENCES accounts(install_id),
    amount_micros INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    paid_at INTEGER);
CREATE TABLE IF NOT EXISTS reservations(
    id INTEGER PRIMARY KEY,
    install_id TEXT NOT NULL REFERENCES accounts(install_id),
    kind TEXT NOT NULL,
    amount_micros INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS portal_links(
    token TEXT PRIMARY KEY,
    install_id TEXT NOT NULL REFERENCES accounts(install_id),
    expires_at INTEGER NOT NULL);
)sql";

constexpr std::int64_t kPortalLinkSeconds = 3600;

// Wall-clock time, because the stored times must still compare correctly after a restart.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LedgerResult<std::unique_ptr<Ledger>> Ledger::open(const std::filesystem::path& file) {
    auto db = Database::open(file);
    if (!db) return tl::unexpected("cannot open the ledger " + file.string() + ": " + db.error());
    // SQLite leaves foreign keys off by default and keeps the setting per connection, so it is set
    // at each open. It has no effect inside a transaction and therefore stands outside one.
    if (auto schema = db->execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !schema)
        return tl::unexpected("cannot set up the ledger: " + schema.error());
    if (auto schema = db->execute(kSchema); !schema)
        return tl::unexpected("cannot set up the ledger: " + schema.error());
    // One service at a time opens a ledger, so a reservation found now belongs to a request that
    // ended with a service that was killed or crashed: its work was never delivered.
    if (auto released = db->execute("DELETE FROM reservations"); !released)
        return tl::unexpected("cannot release the reservations of the last run: " +
                              released.error());
    return std::unique_ptr<Ledger>(new Ledger(std::move(*db)));
}

// Runs `work` under the ledger's lock inside one SQLite transaction, committed when it succeeds.
template <typename Work>
auto Ledger::in_transaction(Work work) -> decltype(work()) {
    // The mutex is not recursive: `work` must call the unlocked helpers, never a public method of
    // the ledger, or the thread would block on itself.
    std::lock_guard lock(m_mutex);
    // IMMEDIATE takes SQLite's write lock at once, so what `work` reads cannot be changed by
    // another connection before it writes.
    TALIRO_RETURN_IF_ERROR(m_db.execute("BEGIN IMMEDIATE"));
    auto result = work();
    // Just an error rolls back. A success that holds an empty optional, such as a refused
    // reservation, is committed with nothing written.
    if (!result) {
        (void)m_db.execute("ROLLBACK");
        return result;
    }
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail, hence
    // the rollback.
    if (auto committed = m_db.execute("COMMIT"); !committed) {
        (void)m_db.execute("ROLLBACK");
        return tl::unexpected(committed.error());
    }
    return result;
}

LedgerResult<std::int64_t> Ledger::insert_entry(std::string_view install_id,
                                                std::string_view purpose, Micros amount,
                                                std::string_view description) {
    TALIRO_TRY(auto insert,
               m_db.prepare("INSERT INTO entries(install_id, at, kind, amount_micros, description) "
                            "VALUES(?1, ?2, ?3, ?4, ?5) RETURNING id"));
    insert.bind(1, install_id)
        .bind(2, now_seconds())
        .bind(3, purpose)
        .bind(4, amount)
        .bind(5, description);
    // This one step both inserts the row and yields its id, through RETURNING.
    TALIRO_TRY(auto row, insert.step());
    if (!row) return tl::unexpected(std::string("no id for a new ledger entry"));
    return insert.integer(0);
}

LedgerResult<NewAccount> Ledger::register_account(Micros starting_credit) {
    TALIRO_TRY(const auto id, random_hex(8));
    TALIRO_TRY(const auto secret, random_hex(24));
    NewAccount account{"local-" + id, "sk-local-" + secret};
    // The account and its starting credit are written together, so a failure cannot leave an
    // account without its credit. The account row must come first, as entries refer to it by
    // foreign key.
    TALIRO_RETURN_IF_ERROR(in_transaction([&]() -> LedgerResult<void> {
        TALIRO_TRY(
            auto insert,
            m_db.prepare(
                "INSERT INTO accounts(install_id, key_hash, created_at) VALUES(?1, ?2, ?3)"));
        insert.bind(1, account.install_id).bind(2, key_hash(account.key)).bind(3, now_seconds());
        if (auto done = insert.run(); !done) return done;
        // Zero or less opens the account without an entry, leaving its statement empty.
        if (starting_credit <= 0) return {};
        return insert_entry(account.install_id, "credit", starting_credit, "Starting credit")
            .map([](std::int64_t) {});
    }));
    return account;
}

LedgerResult<std::optional<std::string>> Ledger::account_for_key(std::string_view key) {
    std::lock_guard lock(m_mutex);
    TALIRO_TRY(auto query, m_db.prepare("SELECT install_id FROM accounts WHERE key_hash = ?1"));
    // The table holds hashes, so the given key is hashed the same way before the lookup.
    query.bind(1, key_hash(key));
    TALIRO_TRY(auto row, query.step());
    if (!row) return std::optional<std::string>();
    return std::optional<std::string>(query.text(0));
}

LedgerResult<AccountState> Ledger::account_unlocked(std::string_view install_id) {
    // The aggregate gives one row even for an account without entries. SUM over nothing is NULL,
    // which COALESCE turns into 0, so an unknown install id reads as all zeros, not as an error.
    // Entries of 1000 and -300 with a reservation of 200 give credited 1000, spent 300 and held
    // 200, a balance of 500.
    TALIRO_TRY(
        auto query,
        m_db.prepare(
            "SELECT COALESCE(SUM(CASE WHEN amount_micros > 0 THEN amount_micros END), 0), "
            "COALESCE(-SUM(CASE WHEN amount_micros < 0 THEN amount_micros END), 0), "
            "(SELECT COALESCE(SUM(amount_micros), 0) FROM reservations WHERE install_id = ?1) "
            "FROM entries WHERE install_id = ?1"));
    query.bind(1, install_id);
    TALIRO_RETURN_IF_ERROR(query.step());
    return AccountState{std::string(install_id), query.integer(0), query.integer(1),
                        query.integer(2)};
}

LedgerResult<AccountState> Ledger::account(std::string_view install_id) {
    std::lock_guard lock(m_mutex);
    return account_unlocked(install_id);
}

LedgerResult<std::vector<LedgerEntry>> Ledger::entries(std::string_view install_id) {
    std::lock_guard lock(m_mutex);
    // Ordering by id keeps entries made within the same second in the order they were written.
    TALIRO_TRY(auto query,
               m_db.prepare(
                   "SELECT at, kind, amount_micros, description FROM entries WHERE install_id = ?1 "
                   "ORDER BY id"));
    query.bind(1, install_id);
    std::vector<LedgerEntry> out;
    for (;;) {
        TALIRO_TRY(auto row, query.step());
        if (!row) return out;
        out.push_back({query.integer(0), query.text(1), query.integer(2), query.text(3)});
    }
}

LedgerResult<std::optional<std::int64_t>> Ledger::reserve(std::string_view install_id,
                                                          std::string_view purpose, Micros amount) {
    return in_transaction([&]() -> LedgerResult<std::optional<std::int64_t>> {
        TALIRO_TRY(auto state, account_unlocked(install_id));
        // The check and the insert share one transaction, so two requests cannot both count on the
        // same credit. With a balance of 500, a first hold of 300 leaves 200 and a second of 300
        // is refused. An amount equal to the balance is accepted.
        if (state.balance() < amount) return std::optional<std::int64_t>();
        TALIRO_TRY(
            auto insert,
            m_db.prepare(
                "INSERT INTO reservations(install_id, kind, amount_micros) VALUES(?1, ?2, ?3) "
                "RETURNING id"));
        insert.bind(1, install_id).bind(2, purpose).bind(3, amount);
        TALIRO_TRY(auto row, insert.step());
        if (!row) return tl::unexpected(std::string("no id for a new reservation"));
        return std::optional<std::int64_t>(insert.integer(0));
    });
}

// Removes a reservation in the current transaction; fails when it has already ended.
LedgerResult<Ledger::Reservation> Ledger::end_reservation(std::int64_t reservation_id) {
    // Finding and deleting are one statement, and a missing row is an error. A second settle
    // therefore fails before it can write another charge.
    TALIRO_TRY(auto remove,
               m_db.prepare("DELETE FROM reservations WHERE id = ?1 RETURNING install_id, kind"));
    remove.bind(1, reservation_id);
    TALIRO_TRY(auto row, remove.step());
    if (!row) return tl::unexpected(std::string("the reservation has already ended"));
    return Reservation{remove.text(0), remove.text(1)};
}

LedgerResult<Micros> Ledger::settle(std::int64_t reservation_id, Micros cost,
                                    std::string_view description) {
    return in_transaction([&]() -> LedgerResult<Micros> {
        // The reservation must go before the balance is read, or its own amount would still count
        // as held. With 350 credited and 300 held, a cost of 400 charges 350; read the other way
        // round, the balance would be 50. Other requests' reservations still count, so their
        // credit is not touched.
        TALIRO_TRY(auto ended, end_reservation(reservation_id));
        TALIRO_TRY(auto state, account_unlocked(ended.install_id));
        // A charge may exceed what was held, up to the balance, and a negative balance charges 0.
        // `cost` must not be negative, since std::clamp needs its lower bound not to exceed its
        // upper one.
        const Micros amount = std::clamp<Micros>(state.balance(), 0, cost);
        // A charge of 0 is still entered, so the work shows on the statement.
        return insert_entry(ended.install_id, ended.purpose, -amount, description)
            .map([amount](std::int64_t) { return amount; });
    });
}

LedgerResult<void> Ledger::release(std::int64_t reservation_id) {
    return in_transaction([&]() -> LedgerResult<void> {
        // Deleting the row is enough to give the credit back, because the balance is computed from
        // the rows that exist.
        return end_reservation(reservation_id).map([](const Reservation&) {});
    });
}

LedgerResult<std::string> Ledger::create_checkout(std::string_view install_id, Micros amount) {
    TALIRO_TRY(auto session, random_hex(16));
    // A single statement is its own transaction in SQLite, so the lock alone is enough here.
    std::lock_guard lock(m_mutex);
    TALIRO_TRY(
        auto insert,
        m_db.prepare("INSERT INTO checkouts(session_id, install_id, amount_micros, created_at) "
                     "VALUES(?1, ?2, ?3, ?4)"));
    insert.bind(1, session).bind(2, install_id).bind(3, amount).bind(4, now_seconds());
    return insert.run().map([&] { return session; });
}

namespace {

LedgerResult<std::optional<Checkout>> find_checkout(Database& db, std::string_view session_id) {
    TALIRO_TRY(auto query,
               db.prepare("SELECT install_id, amount_micros, paid_at IS NOT NULL FROM checkouts "
                          "WHERE session_id = ?1"));
    query.bind(1, session_id);
    TALIRO_TRY(auto row, query.step());
    if (!row) return std::optional<Checkout>();
    // The last field stays false on a lookup; pay_checkout sets it when it makes the payment.
    return Checkout{query.text(0), query.integer(1), query.integer(2) != 0, false};
}

}  // namespace

LedgerResult<std::optional<Checkout>> Ledger::checkout(std::string_view session_id) {
    std::lock_guard lock(m_mutex);
    return find_checkout(m_db, session_id);
}

LedgerResult<std::optional<Checkout>> Ledger::pay_checkout(std::string_view session_id) {
    return in_transaction([&]() -> LedgerResult<std::optional<Checkout>> {
        auto found = find_checkout(m_db, session_id);
        // An error, an unknown session and a paid checkout all leave here before any write. A
        // repeated payment thus answers paid as true and paid_just_now as false.
        if (!found || !*found || (*found)->paid) return found;
        TALIRO_TRY(auto mark,
                   m_db.prepare("UPDATE checkouts SET paid_at = ?2 WHERE session_id = ?1"));
        mark.bind(1, session_id).bind(2, now_seconds());
        // The mark and the credit entry are in one transaction. If the entry fails, the mark is
        // rolled back too and the checkout can be paid again.
        TALIRO_RETURN_IF_ERROR(mark.run());
        Checkout paid = **found;
        TALIRO_RETURN_IF_ERROR(insert_entry(paid.install_id, "top-up", paid.amount, "Top-up"));
        paid.paid = true;
        paid.paid_just_now = true;
        return std::optional<Checkout>(paid);
    });
}

LedgerResult<std::string> Ledger::create_portal_link(std::string_view install_id) {
    TALIRO_TRY(auto token, random_hex(16));
    std::lock_guard lock(m_mutex);
    TALIRO_TRY(
        auto insert,
        m_db.prepare("INSERT INTO portal_links(token, install_id, expires_at) VALUES(?1, ?2, ?3)"));
    // The expiry is stored as a point in time, so a change of the constant affects new links and
    // not those already made.
    insert.bind(1, token).bind(2, install_id).bind(3, now_seconds() + kPortalLinkSeconds);
    return insert.run().map([&] { return token; });
}

LedgerResult<std::optional<std::string>> Ledger::portal_account(std::string_view token) {
    std::lock_guard lock(m_mutex);
    // The comparison is strict: a link made at second 1000 expires at 4600, works at 4599 and no
    // longer at 4600. Expired and unknown tokens give the same empty answer.
    TALIRO_TRY(
        auto query,
        m_db.prepare("SELECT install_id FROM portal_links WHERE token = ?1 AND expires_at > ?2"));
    query.bind(1, token).bind(2, now_seconds());
    TALIRO_TRY(auto row, query.step());
    if (!row) return std::optional<std::string>();
    return std::optional<std::string>(query.text(0));
}

}  // namespace taliro::cloud_local
