#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro::cloud_local {

// What the service reads from a chat request, whichever of its three shapes it has: an ordinary
// chat (model and messages), a server-side prompt with its own model (model, prompt_id and
// prompt_variables), or a server-side prompt named as the model (model, prompt_variables and
// messages).
struct ChatRequest {
    std::string model;
    std::string system_prompt;  // the system messages' texts
    std::string user_prompt;    // the user messages' texts, or the prompt variables' texts
    std::optional<std::uint64_t> max_tokens;
    // The answer is asked for as server-sent events, with a last event of usage when asked too.
    bool stream = false;
    bool stream_usage = false;
};

// Reads and checks a request body; the error text says what is wrong with it.
tl::expected<ChatRequest, std::string> parse_chat_request(std::string_view body);

}  // namespace taliro::cloud_local
