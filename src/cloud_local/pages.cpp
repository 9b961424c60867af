/*
 * Renders the HTML pages for top-ups and the account from values handed in, reading and changing
 * no ledger itself. Each page function formats a body and passes it to one shared frame, which
 * adds the head, the styles and the tariff line. Escaping is divided between them: the frame
 * escapes the title and tariff but inserts the body as it is, so whoever builds a body must escape
 * each value placed in it.
 */
#include "cloud_local/pages.hpp"

#include <ctime>

#include <fmt/format.h>

namespace taliro::cloud_local {
namespace {

std::string page(std::string_view title, std::string_view body) {
    // Doubled braces come out as the single braces of the style rules. The title is used twice, in
    // the head and as the heading.
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>{0}</title><style>body{{font-family:sans-serif;max-width:40em;margin:2em auto;"
        "padding:0 1em}}table{{border-collapse:collapse;width:100%}}td,th{{padding:.3em;"
        "border-bottom:1px solid #ddd;text-align:left}}td.amount{{text-align:right}}"
        "button{{font-size:1.2em;padding:.4em 2em}}</style></head>"
        "<body><h1>{0}</h1>{1}<p><small>Taliro Cloud (local service). Tariff: {2}.</small></p>"
        "</body></html>\n",
        html_escape(title), body, html_escape(tariff_text()));
}

// Takes seconds since the Unix epoch and shows them in UTC, whatever the server's time zone: 0
// gives "1970-01-01 00:00 UTC".
std::string date_time(std::int64_t seconds) {
    const std::time_t time = seconds;
    std::tm parts{};
    // Fills a local struct, where std::gmtime would share a static one between threads.
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

// Reads each input character once, so the ampersands it writes are not escaped again. Both kinds
// of quote are covered, which makes the result fit for attribute values as well as text. Escaping
// a value twice would show the entities to the reader.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A paid checkout gets a page without the form, so reopening it offers no second payment.
// Otherwise the button posts to a path that carries the session.
std::string checkout_page(std::string_view session_id, const Checkout& checkout) {
    if (checkout.paid)
        return page(
            "Already paid",
            fmt::format("<p>This top-up of {} has been paid. You can close this window.</p>",
                        html_escape(euros(checkout.amount))));
    return page(
        "Top up your credit",
        fmt::format("<p>Account <code>{}</code></p><p>Top-up: <strong>{}</strong></p>"
                    "<p>This local service takes no real payment: pressing Pay adds the amount to "
                    "the account's credit.</p>"
                    "<form method=\"post\" action=\"/checkout/{}/pay\"><button type=\"submit\">"
                    "Pay</button></form>",
                    html_escape(checkout.install_id), html_escape(euros(checkout.amount)),
                    html_escape(session_id)));
}

// The account must be read after the top-up is credited, because its balance is presented as the
// new one.
std::string paid_page(const Checkout& checkout, const AccountState& account) {
    return page(
        "Payment received",
        fmt::format("<p>{} has been added to your credit. Your balance is now {}.</p>"
                    "<p>You can close this window and return to Taliro Companion.</p>",
                    html_escape(euros(checkout.amount)), html_escape(euros(account.balance()))));
}

// Rows appear in the order of the entries given, without sorting; with none the table has just its
// heading.
std::string portal_page(const AccountState& account, const std::vector<LedgerEntry>& entries) {
    std::string rows;
    for (const auto& entry : entries)
        rows +=
            fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td class=\"amount\">{}</td></tr>",
                        html_escape(date_time(entry.at)), html_escape(entry.purpose),
                        html_escape(entry.description), html_escape(euros(entry.amount)));
    // The rows go in unescaped: they are markup already, and their cells were escaped one by one
    // above.
    return page(
        "Your account",
        fmt::format("<p>Account <code>{}</code></p><p>Balance: <strong>{}</strong> "
                    "(credited {}, spent {})</p><table><thead><tr><th>When</th>"
                    "<th>Kind</th><th>What</th><th>Amount</th></tr></thead><tbody>{}"
                    "</tbody></table>",
                    html_escape(account.install_id), html_escape(euros(account.balance())),
                    html_escape(euros(account.credited)), html_escape(euros(account.spent)), rows));
}

// Expects plain text; tags in it would be shown, not applied.
std::string missing_page(std::string_view what) {
    return page("Not found", fmt::format("<p>{}</p>", html_escape(what)));
}

}  // namespace taliro::cloud_local
