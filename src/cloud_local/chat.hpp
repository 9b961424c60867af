#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cloud_local/ledger.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"

namespace taliro::cloud_local {

// What the service reads from a chat request, whichever of its three shapes it has: an ordinary
// chat (model and messages), a server-side prompt with its own model (model, prompt_id and
// prompt_variables), or a server-side prompt named as the model (model, prompt_variables and
// messages).
struct ChatRequest {
    std::string model;
    std::string system_prompt;  // the system messages' texts
    std::string user_prompt;    // the user messages' texts, or the prompt variables' texts
};

// Reads and checks a request body; the error text says what is wrong with it.
tl::expected<ChatRequest, std::string> parse_chat_request(std::string_view body);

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
