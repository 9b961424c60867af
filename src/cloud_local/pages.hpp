#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud_local/ledger.hpp"

namespace taliro::cloud_local {

// Text made safe for HTML element content and quoted attribute values.
std::string html_escape(std::string_view text);

// The payment page of a checkout session: the amount and one "Pay" button.
std::string checkout_page(std::string_view session_id, const Checkout& checkout);
// What the browser shows after "Pay": the credited amount and the new balance.
std::string paid_page(const Checkout& checkout, const AccountState& account);
// The statement of an account: balance and every ledger entry.
std::string portal_page(const AccountState& account, const std::vector<LedgerEntry>& entries);
// A page for a link that does not lead anywhere (unknown or expired).
std::string missing_page(std::string_view what);

}  // namespace taliro::cloud_local
