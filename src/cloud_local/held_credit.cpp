/*
 * Ties a ledger reservation to the lifetime of an object. While m_id is set the reservation is
 * this object's to end, and whichever of settle, release or destruction comes first takes the id.
 */
#include "cloud_local/held_credit.hpp"

#include <utility>

namespace taliro::cloud_local {

LedgerResult<std::optional<HeldCredit>> HeldCredit::hold(Ledger& ledger,
                                                         std::string_view install_id,
                                                         std::string_view purpose, Micros amount) {
    return ledger.reserve(install_id, purpose, amount)
        .map([&](std::optional<std::int64_t> id) -> std::optional<HeldCredit> {
            // Too small a balance is a success without a value, distinct from a ledger error.
            if (!id) return std::nullopt;
            return HeldCredit(ledger, *id, amount);
        });
}

HeldCredit::HeldCredit(HeldCredit&& other) noexcept
    : m_ledger(other.m_ledger),
      m_id(std::exchange(other.m_id, std::nullopt)),
      m_amount(other.m_amount) {}

HeldCredit::~HeldCredit() {
    // A ledger that fails now releases it at the next start.
    (void)release();
}

LedgerResult<Micros> HeldCredit::settle(Micros cost, std::string_view description) {
    if (!m_id) return tl::unexpected(std::string("the held credit has already been settled"));
    // The id is given up before the ledger is called, so a failed settle cannot be repeated
    // through this object.
    return m_ledger.settle(*std::exchange(m_id, std::nullopt), cost, description);
}

LedgerResult<void> HeldCredit::release() {
    if (!m_id) return {};
    return m_ledger.release(*std::exchange(m_id, std::nullopt));
}

}  // namespace taliro::cloud_local
