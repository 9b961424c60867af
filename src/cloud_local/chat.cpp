#include "cloud_local/chat.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "cloud_local/accounts.hpp"
#include "cloud_local/forwarding.hpp"
#include "cloud_local/held_credit.hpp"
#include "cloud_local/local_summary.hpp"
#include "cloud_local/tokens.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kUpstreamTimeLimit{720};
constexpr std::string_view kPath = "/chat/completions";
constexpr std::size_t kCharactersPerToken = 4;

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The characters an answer may have: about four a token, and the upstream's own default of 4,096
// tokens when the request names no limit.
std::size_t answer_cap(std::optional<std::uint64_t> max_tokens) {
    constexpr std::uint64_t kDefaultTokens = 4096;
    constexpr std::uint64_t kMostTokens = 1'000'000;
    return std::min(max_tokens.value_or(kDefaultTokens), kMostTokens) * kCharactersPerToken;
}

// OpenAI clients read tokens; the local summary has none, so they are told about four characters
// a token, the same estimate that sizes an answer's reservation.
std::size_t tokens(std::size_t characters) {
    return (characters + kCharactersPerToken - 1) / kCharactersPerToken;
}

json completion(const std::string& model, const std::string& content, std::size_t prompt_chars) {
    const std::size_t completion_chars = characters(content);
    auto id = random_hex(12);
    const auto created = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return {{"id", "chatcmpl-local-" + id.value_or("0")},
            {"object", "chat.completion"},
            {"created", created},
            {"model", model},
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", content}}},
                                      {"finish_reason", "stop"}}})},
            {"usage",
             {{"prompt_characters", prompt_chars},
              {"completion_characters", completion_chars},
              {"prompt_tokens", tokens(prompt_chars)},
              {"completion_tokens", tokens(completion_chars)},
              {"total_tokens", tokens(prompt_chars) + tokens(completion_chars)}}}};
}

// The characters of an upstream answer's first message, or of the whole body when it has none.
std::size_t answer_characters(const std::string& body) {
    const auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("choices") && parsed["choices"].is_array() &&
        !parsed["choices"].empty()) {
        const auto& choice = parsed["choices"][0];
        if (choice.is_object() && choice.contains("message") && choice["message"].is_object()) {
            const auto& message = choice["message"];
            std::size_t count = 0;
            for (const char* key : {"content", "reasoning_content"})
                if (message.contains(key) && message[key].is_string())
                    count += characters(message[key].get<std::string>());
            return count;
        }
    }
    return characters(body);
}

}  // namespace

Reply Chat::complete(std::string_view install_id, std::string_view body) {
    auto request = parse_chat_request(body);
    if (!request)
        return error_reply(400, "The chat request is malformed: " + request.error() + ".");

    const std::size_t prompt_characters =
        characters(request->system_prompt) + characters(request->user_prompt);
    // The prompt and the longest answer asked for are held before any work, so that concurrent
    // requests cannot spend the same credit.
    const Micros most = chat_cost(prompt_characters + answer_cap(request->max_tokens));
    auto held = HeldCredit::hold(m_ledger, install_id, "chat", most);
    if (!held) return ledger_failure(held.error());
    if (!*held)
        return insufficient_credit(m_ledger, install_id, "this chat request may cost up to", most);

    std::size_t charged_characters = prompt_characters;
    Reply reply;
    if (m_settings.chat_upstream) {
        reply = forward(*m_settings.chat_upstream, body, charged_characters);
    } else {
        const std::string summary = local_summary(request->system_prompt, request->user_prompt);
        charged_characters += characters(summary);
        reply = json_reply(completion(request->model, summary, prompt_characters));
    }
    if (reply.status != 200) return reply;
    auto charged = (*held)->settle(chat_cost(charged_characters),
                                   fmt::format("Chat, {} characters", charged_characters));
    if (!charged) return ledger_failure(charged.error());
    return reply;
}

Reply Chat::forward(const Upstream& upstream, std::string_view body,
                    std::size_t& charged_characters) {
    std::string sent(body);
    if (upstream.model) {
        auto parsed = json::parse(body, nullptr, false);
        parsed["model"] = *upstream.model;
        sent = parsed.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    auto answer = post_to_upstream(upstream, kPath, "application/json", sent, kUpstreamTimeLimit);
    if (!answer || !answer->is_success()) return forwarded_failure("chat", upstream, kPath, answer);
    charged_characters += answer_characters(answer->body);
    return Reply{200, answer->content_type.empty() ? "application/json" : answer->content_type,
                 std::move(answer->body)};
}

}  // namespace taliro::cloud_local
