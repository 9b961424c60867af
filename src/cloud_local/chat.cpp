#include "cloud_local/chat.hpp"

#include <chrono>

#include <fmt/format.h>

#include "cloud_local/accounts.hpp"
#include "cloud_local/forwarding.hpp"
#include "cloud_local/local_summary.hpp"
#include "cloud_local/tokens.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kUpstreamTimeLimit{720};
constexpr std::string_view kPath = "/chat/completions";

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// A message's content: a string, or an array of parts whose text parts count.
tl::expected<std::string, std::string> content_text(const json& content) {
    if (content.is_string()) return content.get<std::string>();
    if (content.is_null()) return std::string();
    if (!content.is_array())
        return tl::unexpected(std::string("a message's content must be a string or an array"));
    std::string text;
    for (const auto& part : content)
        if (part.is_object() && part.contains("text") && part["text"].is_string())
            text += (text.empty() ? "" : "\n") + part["text"].get<std::string>();
    return text;
}

tl::expected<void, std::string> read_messages(const json& messages, ChatRequest& request) {
    if (!messages.is_array() || messages.empty())
        return tl::unexpected(std::string("\"messages\" must be a non-empty array"));
    for (const auto& message : messages) {
        if (!message.is_object() || !message.contains("role") || !message["role"].is_string())
            return tl::unexpected(std::string("every message needs a string \"role\""));
        auto text = content_text(message.value("content", json()));
        if (!text) return tl::unexpected(text.error());
        std::string& target =
            message["role"] == "system" ? request.system_prompt : request.user_prompt;
        target += (target.empty() ? "" : "\n\n") + *text;
    }
    return {};
}

// The texts among the prompt variables stand in for the prompt the server would compose.
std::string variables_text(const json& variables) {
    if (variables.is_string()) return variables.get<std::string>();
    std::string text;
    if (variables.is_object() || variables.is_array())
        for (const auto& value : variables) {
            const std::string part = variables_text(value);
            if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
        }
    return text;
}

json completion(const std::string& model, const std::string& content, std::size_t prompt_chars) {
    auto id = random_hex(12);
    const auto created = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return {
        {"id", "chatcmpl-local-" + id.value_or("0")},
        {"object", "chat.completion"},
        {"created", created},
        {"model", model},
        {"choices", json::array({{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", content}}},
                                  {"finish_reason", "stop"}}})},
        {"usage",
         {{"prompt_characters", prompt_chars}, {"completion_characters", characters(content)}}}};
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

tl::expected<ChatRequest, std::string> parse_chat_request(std::string_view body) {
    const auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return tl::unexpected(std::string("the body is not valid JSON"));
    if (!parsed.is_object()) return tl::unexpected(std::string("the body is not a JSON object"));
    if (!parsed.contains("model") || !parsed["model"].is_string())
        return tl::unexpected(std::string("\"model\" must be a string"));
    if (parsed.contains("max_tokens") && !parsed["max_tokens"].is_number_unsigned())
        return tl::unexpected(std::string("\"max_tokens\" must be a whole number"));

    ChatRequest request{parsed["model"].get<std::string>(), {}, {}};
    const bool has_variables =
        parsed.contains("prompt_variables") && !parsed["prompt_variables"].is_null();
    if (has_variables) {
        if (parsed.contains("prompt_id") && !parsed["prompt_id"].is_string())
            return tl::unexpected(std::string("\"prompt_id\" must be a string"));
        if (!parsed.contains("prompt_id") && !parsed.contains("messages"))
            return tl::unexpected(
                std::string("a request with \"prompt_variables\" needs \"prompt_id\" or "
                            "\"messages\""));
        request.user_prompt = variables_text(parsed["prompt_variables"]);
        return request;
    }
    if (!parsed.contains("messages")) return tl::unexpected(std::string("\"messages\" is missing"));
    if (auto read = read_messages(parsed["messages"], request); !read)
        return tl::unexpected(read.error());
    return request;
}

Reply Chat::complete(std::string_view install_id, std::string_view body) {
    auto request = parse_chat_request(body);
    if (!request)
        return error_reply(400, "The chat request is malformed: " + request.error() + ".");

    auto account = m_ledger.account(install_id);
    if (!account) return ledger_failure(account.error());
    if (account->balance() <= 0)
        return error_reply(402, fmt::format("Insufficient credit: your balance is {}. Top up your "
                                            "credit to continue.",
                                            euros(account->balance())));

    const std::size_t prompt_characters =
        characters(request->system_prompt) + characters(request->user_prompt);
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
    auto charged = m_ledger.charge_at_most(install_id, "chat", chat_cost(charged_characters),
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
