/*
 * Answers account requests by asking the ledger and shaping the result as JSON for the API or as
 * HTML for the browser pages. A top-up runs from create_topup, which opens a checkout session,
 * through checkout_page, which shows it, to pay, which settles it. portal_link likewise issues the
 * token that portal_page later resolves to an installation. The class keeps no state of its own
 * beyond references to the settings and the ledger, and every ledger error becomes a 500 through
 * ledger_failure.
 */
#include "cloud_local/accounts.hpp"

#include <charconv>

#include <fmt/format.h>

#include "cloud_local/pages.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

constexpr std::string_view kDefaultModel = "taliro-local";
// The refusal text in create_topup spells this limit out, so the two must change together.
constexpr std::uint32_t kLargestPack = 10'000;

}  // namespace

Reply ledger_failure(const std::string& error) {
    return error_reply(500, "The local service's ledger failed: " + error);
}

Reply insufficient_credit(Ledger& ledger, std::string_view install_id, std::string_view what_costs,
                          Micros cost) {
    // The balance is read afresh for the message, so it can differ from the one that led to the
    // refusal. If this read fails, the client gets a 500 instead of the 402.
    auto account = ledger.account(install_id);
    if (!account) return ledger_failure(account.error());
    return error_reply(402, fmt::format("Insufficient credit: {} {} and your balance is {}. Top up "
                                        "your credit to continue.",
                                        what_costs, euros(cost), euros(account->balance())));
}

Reply Accounts::register_installation() {
    // The caller passes nothing that identifies it, so a repeated call asks the ledger for another
    // account rather than finding the earlier one. The key is handed out in this reply and not
    // repeated by me().
    auto account = m_ledger.register_account(m_settings.starting_credit);
    if (!account) return ledger_failure(account.error());
    return json_reply({{"install_id", account->install_id},
                       {"litellm_key", account->key},
                       {"proxy_base_url", m_settings.public_base},
                       {"default_model", kDefaultModel}});
}

Reply Accounts::me(std::string_view install_id) {
    auto account = m_ledger.account(install_id);
    if (!account) return ledger_failure(account.error());
    // The displayed balance and both flags come from this one value, so they cannot contradict
    // each other. A balance of exactly zero already counts as out of credit.
    const Micros balance = account->balance();
    return json_reply({{"install_id", account->install_id},
                       {"spend_display_eur", to_euros(account->spent)},
                       {"max_display_eur", to_euros(account->credited)},
                       {"balance_display_eur", to_euros(balance)},
                       {"currency", "EUR"},
                       {"markup_multiplier", 1.0},
                       {"default_model", kDefaultModel},
                       {"low_balance", balance < kLowBalance},
                       {"out_of_credit", balance <= 0},
                       // The port may differ from the one given at registration.
                       {"proxy_base_url", m_settings.public_base}});
}

Reply Accounts::models() {
    return json_reply({{"object", "list"},
                       {"data", json::array({{{"id", kDefaultModel},
                                              {"object", "model"},
                                              {"created", 0},
                                              {"owned_by", "taliro-cloud-local"}}})}});
}

Reply Accounts::portal_link(std::string_view install_id) {
    auto token = m_ledger.create_portal_link(install_id);
    if (!token) return ledger_failure(token.error());
    return json_reply({{"portal_url", m_settings.public_base + "/portal/" + *token}});
}

Reply Accounts::create_topup(std::string_view install_id, std::string_view pack) {
    std::uint32_t euros_wanted = 0;
    const auto parsed = std::from_chars(pack.data(), pack.data() + pack.size(), euros_wanted);
    // from_chars stops at the first character that is not a digit, so the end pointer must be
    // checked as well as the error: "12.5" parses as 12 but stops at the dot and is refused. A
    // sign, a leading space and a number too large for 32 bits fail the parse itself, while "007"
    // passes as 7.
    if (pack.empty() || parsed.ec != std::errc() || parsed.ptr != pack.data() + pack.size() ||
        euros_wanted == 0 || euros_wanted > kLargestPack)
        return error_reply(400, "The pack must be a whole number of euros from 1 to 10000.");
    auto session = m_ledger.create_checkout(install_id, Micros{euros_wanted} * kMicrosPerEuro);
    if (!session) return ledger_failure(session.error());
    return json_reply({{"checkout_url", m_settings.public_base + "/checkout/" + *session},
                       {"session_id", *session}});
}

Reply Accounts::checkout_page(std::string_view session_id) {
    auto checkout = m_ledger.checkout(session_id);
    if (!checkout) return ledger_failure(checkout.error());
    // Two layers are unwrapped here: the outer one is a ledger failure (500), the inner one a
    // session the ledger does not know (404).
    if (!*checkout) return html_reply(missing_page("There is no such checkout session."), 404);
    return html_reply(cloud_local::checkout_page(session_id, **checkout));
}

Reply Accounts::pay(std::string_view session_id) {
    auto paid = m_ledger.pay_checkout(session_id);
    if (!paid) return ledger_failure(paid.error());
    if (!*paid) return html_reply(missing_page("There is no such checkout session."), 404);
    // Pressing Pay again adds nothing, and the page must not say that it did.
    if (!(*paid)->paid_just_now) return html_reply(cloud_local::checkout_page(session_id, **paid));
    // Read after the payment, so the page shows the account with the new credit. If this read
    // fails the reply is a 500 although the payment was made; pressing Pay again then takes the
    // branch above.
    auto account = m_ledger.account((*paid)->install_id);
    if (!account) return ledger_failure(account.error());
    return html_reply(paid_page(**paid, *account));
}

Reply Accounts::portal_page(std::string_view token) {
    auto install_id = m_ledger.portal_account(token);
    if (!install_id) return ledger_failure(install_id.error());
    if (!*install_id)
        return html_reply(missing_page("This link has expired. Open the billing page again from "
                                       "Taliro Companion."),
                          404);
    // The installation comes from the token alone; the statement needs both its account and its
    // entries, and a failure of either read gives a 500 instead of a partial page.
    auto account = m_ledger.account(**install_id);
    if (!account) return ledger_failure(account.error());
    auto entries = m_ledger.entries(**install_id);
    if (!entries) return ledger_failure(entries.error());
    return html_reply(cloud_local::portal_page(*account, *entries));
}

}  // namespace taliro::cloud_local
