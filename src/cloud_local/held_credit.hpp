#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cloud_local/ledger.hpp"

namespace taliro::cloud_local {

// Credit reserved for one request while it runs. It is charged once the work has been delivered,
// and otherwise given back, also when this goes away first.
class HeldCredit {
  public:
    // Nothing when the balance cannot cover `amount`.
    static LedgerResult<std::optional<HeldCredit>> hold(Ledger& ledger, std::string_view install_id,
                                                        std::string_view purpose, Micros amount);
    HeldCredit(HeldCredit&& other) noexcept;
    HeldCredit& operator=(HeldCredit&&) = delete;
    HeldCredit(const HeldCredit&) = delete;
    ~HeldCredit();

    Micros amount() const { return m_amount; }
    // Charges `cost` (at most what the account has); answers the amount charged.
    LedgerResult<Micros> settle(Micros cost, std::string_view description);
    LedgerResult<void> release();

  private:
    HeldCredit(Ledger& ledger, std::int64_t id, Micros amount)
        : m_ledger(ledger), m_id(id), m_amount(amount) {}

    Ledger& m_ledger;
    std::optional<std::int64_t> m_id;  // empty once settled or released
    Micros m_amount;
};

}  // namespace taliro::cloud_local
