#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cloud_local/chat_request.hpp"
#include "cloud_local/held_credit.hpp"
#include "cloud_local/ledger.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/settings.hpp"
#include "cloud_local/upstream_switch.hpp"

namespace taliro::cloud_local {

struct ChatCharge;

// POST /v1/chat/completions: forwards to the chat upstream in force when the request comes,
// else answers a
// local extractive summary; the characters of prompt and answer are charged. A streamed answer
// is passed on as it arrives and charged for the answer's characters the client received.
class Chat {
  public:
    Chat(Ledger& ledger, const UpstreamSwitch& upstreams)
        : m_ledger(ledger), m_upstreams(upstreams) {}

    Answer complete(std::string_view install_id, std::string_view body);

  private:
    // The request as the upstream gets it: with the upstream's own model when one is set.
    static std::string body_for_upstream(const Upstream& upstream, std::string_view body);
    Answer forward(const Upstream& upstream, const std::string& sent,
                   std::shared_ptr<ChatCharge> credit, std::size_t prompt_characters);
    Answer forward_stream(const Upstream& upstream, const std::string& sent,
                          std::shared_ptr<ChatCharge> credit, std::size_t prompt_characters);

    Ledger& m_ledger;
    const UpstreamSwitch& m_upstreams;
};

}  // namespace taliro::cloud_local
