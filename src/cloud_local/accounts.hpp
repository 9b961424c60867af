#pragma once

#include <string_view>

#include "cloud_local/ledger.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"

namespace taliro::cloud_local {

// The account API and the two browser pages behind it (payment and statement).
class Accounts {
  public:
    Accounts(const ServiceSettings& settings, Ledger& ledger)
        : m_settings(settings), m_ledger(ledger) {}

    Reply register_installation();
    Reply me(std::string_view install_id);
    // GET /v1/models: the one model this service answers for.
    Reply models();
    Reply portal_link(std::string_view install_id);
    Reply create_topup(std::string_view install_id, std::string_view pack);

    Reply checkout_page(std::string_view session_id);
    Reply pay(std::string_view session_id);
    Reply portal_page(std::string_view token);

  private:
    const ServiceSettings& m_settings;
    Ledger& m_ledger;
};

// A ledger failure as the client sees it.
Reply ledger_failure(const std::string& error);

// The 402 for a request the balance cannot cover; `what_costs` leads up to the cost ("this chat
// request may cost up to").
Reply insufficient_credit(Ledger& ledger, std::string_view install_id, std::string_view what_costs,
                          Micros cost);

}  // namespace taliro::cloud_local
