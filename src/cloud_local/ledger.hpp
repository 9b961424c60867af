#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "cloud_local/sqlite.hpp"
#include "cloud_local/tariff.hpp"

namespace taliro::cloud_local {

template <typename T>
using LedgerResult = tl::expected<T, std::string>;

struct NewAccount {
    std::string install_id;
    std::string key;  // handed out once; the ledger keeps only its hash
};

struct AccountState {
    std::string install_id;
    Micros credited = 0;  // starting credit and top-ups
    Micros spent = 0;     // charges
    Micros held = 0;      // reserved for requests still running
    // What the account can still spend.
    Micros balance() const { return credited - spent - held; }
};

struct LedgerEntry {
    std::int64_t at = 0;  // seconds since the epoch
    std::string purpose;  // "credit", "top-up", "transcription" or "chat"
    Micros amount = 0;    // positive for credit, negative for a charge
    std::string description;
};

struct Checkout {
    std::string install_id;
    Micros amount = 0;
    bool paid = false;
    bool paid_just_now = false;  // by the call of pay_checkout that answered it
};

// The accounts and their money in one SQLite file. Every operation is one transaction, and the
// operations of all request threads are serialised.
class Ledger {
  public:
    static LedgerResult<std::unique_ptr<Ledger>> open(const std::filesystem::path& file);

    LedgerResult<NewAccount> register_account(Micros starting_credit);
    // The install id of the account a key belongs to, or nothing for an unknown key.
    LedgerResult<std::optional<std::string>> account_for_key(std::string_view key);
    LedgerResult<AccountState> account(std::string_view install_id);
    LedgerResult<std::vector<LedgerEntry>> entries(std::string_view install_id);

    // Holds `amount` for a request before its work starts, or nothing when the balance is smaller
    // (then the answer is empty). Concurrent requests can never hold more than the balance.
    LedgerResult<std::optional<std::int64_t>> reserve(std::string_view install_id,
                                                      std::string_view purpose, Micros amount);
    // Ends a reservation with a charge of `cost`, or of everything the account has left when
    // that is less; answers the amount charged. Fails for a reservation that has ended.
    LedgerResult<Micros> settle(std::int64_t reservation_id, Micros cost,
                                std::string_view description);
    // Ends a reservation without a charge.
    LedgerResult<void> release(std::int64_t reservation_id);

    // A checkout session for a pack; its id is the unguessable part of the payment page's address.
    LedgerResult<std::string> create_checkout(std::string_view install_id, Micros amount);
    LedgerResult<std::optional<Checkout>> checkout(std::string_view session_id);
    // Credits the pack once; paying again changes nothing. Empty for an unknown session.
    LedgerResult<std::optional<Checkout>> pay_checkout(std::string_view session_id);

    // A link to the account's statement page, valid for an hour.
    LedgerResult<std::string> create_portal_link(std::string_view install_id);
    LedgerResult<std::optional<std::string>> portal_account(std::string_view token);

  private:
    explicit Ledger(Database db) : m_db(std::move(db)) {}
    LedgerResult<std::int64_t> insert_entry(std::string_view install_id, std::string_view purpose,
                                            Micros amount, std::string_view description);
    LedgerResult<AccountState> account_unlocked(std::string_view install_id);
    struct Reservation {
        std::string install_id;
        std::string purpose;
    };
    LedgerResult<Reservation> end_reservation(std::int64_t reservation_id);
    template <typename Work>
    auto in_transaction(Work work) -> decltype(work());

    std::mutex m_mutex;
    Database m_db;
};

}  // namespace taliro::cloud_local
