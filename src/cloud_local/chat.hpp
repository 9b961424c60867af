#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cloud_local/chat_request.hpp"
#include "cloud_local/ledger.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"

namespace taliro::cloud_local {

// POST /v1/chat/completions: forwards to the chat upstream when one is set, else answers a
// local extractive summary; the characters of prompt and answer are charged.
class Chat {
  public:
    Chat(const ServiceSettings& settings, Ledger& ledger)
        : m_settings(settings), m_ledger(ledger) {}

    Reply complete(std::string_view install_id, std::string_view body);

  private:
    Reply forward(const Upstream& upstream, std::string_view body, std::size_t& characters);

    const ServiceSettings& m_settings;
    Ledger& m_ledger;
};

}  // namespace taliro::cloud_local
