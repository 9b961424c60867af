#include "cloud_local/chat.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "cloud_local/accounts.hpp"
#include "cloud_local/forwarding.hpp"
#include "cloud_local/local_summary.hpp"
#include "cloud_local/sse.hpp"
#include "cloud_local/text_length.hpp"
#include "cloud_local/tokens.hpp"

namespace taliro::cloud_local {

// What the service holds for a chat while it runs: its credit and, for the statement, the model
// that serves it.
struct ChatCharge {
    HeldCredit held;
    std::string served_by;

    void settle(std::size_t characters) {
        // A ledger that fails now keeps the credit held, and gives it back at the next start.
        (void)held.settle(chat_cost(characters),
                          fmt::format("Chat, {} characters, by {}", characters, served_by));
    }
};

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kUpstreamTimeLimit{720};
constexpr std::string_view kPath = "/chat/completions";
constexpr std::size_t kCharactersPerToken = 4;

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

json usage(std::size_t prompt_chars, std::size_t completion_chars) {
    return {{"prompt_characters", prompt_chars},
            {"completion_characters", completion_chars},
            {"prompt_tokens", tokens(prompt_chars)},
            {"completion_tokens", tokens(completion_chars)},
            {"total_tokens", tokens(prompt_chars) + tokens(completion_chars)}};
}

// What every answer and every chunk of a streamed one begin with.
json answer_start(std::string_view object, const std::string& id, const std::string& model) {
    const auto created = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return {{"id", id}, {"object", object}, {"created", created}, {"model", model}};
}

std::string new_answer_id() {
    return "chatcmpl-local-" + random_hex(12).value_or("0");
}

json completion(const std::string& model, const std::string& content, std::size_t prompt_chars) {
    json answer = answer_start("chat.completion", new_answer_id(), model);
    answer["choices"] = json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", content}}},
                                      {"finish_reason", "stop"}}});
    answer["usage"] = usage(prompt_chars, characters(content));
    return answer;
}

// The local answer as server-sent events: the whole summary in one chunk, the end of the choice,
// the usage when asked for, and the end marker.
std::vector<std::string> completion_events(const ChatRequest& request, const std::string& content,
                                           std::size_t prompt_chars) {
    const std::string id = new_answer_id();
    const auto chunk = [&](json choices) {
        json event = answer_start("chat.completion.chunk", id, request.model);
        event["choices"] = std::move(choices);
        return event;
    };
    std::vector<std::string> events{
        sse_event(chunk({{{"index", 0},
                          {"delta", {{"role", "assistant"}, {"content", content}}},
                          {"finish_reason", nullptr}}})),
        sse_event(chunk({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}))};
    if (request.stream_usage) {
        json last = chunk(json::array());
        last["usage"] = usage(prompt_chars, characters(content));
        events.push_back(sse_event(last));
    }
    events.emplace_back(kSseDone);
    return events;
}

// The characters of an upstream answer's first message, or of the whole body when it has none.
std::size_t answer_characters(const std::string& body) {
    const auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("choices") && parsed["choices"].is_array() &&
        !parsed["choices"].empty()) {
        const auto& choice = parsed["choices"][0];
        if (choice.is_object() && choice.contains("message") && choice["message"].is_object())
            return answer_characters_of_message(choice["message"]);
    }
    return characters(body);
}

// A whole answer, charged once it has been written: a client that left while the answer was
// being made pays nothing.
ChargedReply charged_once_written(Reply reply, std::shared_ptr<ChatCharge> credit,
                                  std::size_t characters) {
    return ChargedReply{std::move(reply), [credit, characters] { credit->settle(characters); }};
}

// Writes the events `next` gives until it has no more or the client has gone, then charges the
// prompt and the characters of answer in the events written.
bool deliver_events(const std::function<std::optional<std::string>()>& next,
                    const PieceWriter& write, ChatCharge& held, std::size_t prompt_characters) {
    std::size_t delivered = 0;
    bool whole = true;
    while (auto event = next()) {
        if (!write(*event)) {
            whole = false;
            break;
        }
        delivered += answer_characters_of_event(*event);
    }
    held.settle(prompt_characters + delivered);
    return whole;
}

// The events of an upstream's streamed answer as they arrive; an upstream that breaks off is
// told as an error event, which OpenAI clients raise.
class UpstreamEvents {
  public:
    UpstreamEvents(std::shared_ptr<UpstreamStream> stream, std::string url)
        : m_stream(std::move(stream)), m_url(std::move(url)) {}

    std::optional<std::string> next() {
        for (;;) {
            if (auto event = m_events.next()) return event;
            auto piece = m_stream->next();
            if (piece) {
                m_events.add(*piece);
                continue;
            }
            if (std::string rest = m_events.rest(); !rest.empty()) return rest;
            auto failure = m_stream->failure();
            if (!failure || m_told) return std::nullopt;
            m_told = true;
            return sse_event(
                {{"error",
                  {{"message", fmt::format("The chat upstream at {} broke off its answer: {}",
                                           m_url, *failure)},
                   {"type", "upstream_error"}}}});
        }
    }

  private:
    std::shared_ptr<UpstreamStream> m_stream;
    std::string m_url;
    SseEvents m_events;
    bool m_told = false;
};

}  // namespace

Answer Chat::complete(std::string_view install_id, std::string_view body) {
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
    const auto upstream = m_upstreams.current().chat;
    auto credit = std::make_shared<ChatCharge>(
        ChatCharge{std::move(**held), served_by(upstream, request->model, "the built-in summary")});

    if (upstream) {
        const std::string sent = body_for_upstream(*upstream, body);
        if (request->stream) return forward_stream(*upstream, sent, credit, prompt_characters);
        return forward(*upstream, sent, credit, prompt_characters);
    }
    const std::string summary = local_summary(request->system_prompt, request->user_prompt);
    if (request->stream) {
        auto events = std::make_shared<std::vector<std::string>>(
            completion_events(*request, summary, prompt_characters));
        return StreamedReply{"text/event-stream",
                             [events, credit, prompt_characters](const PieceWriter& write) {
                                 std::size_t at = 0;
                                 return deliver_events(
                                     [&]() -> std::optional<std::string> {
                                         if (at == events->size()) return std::nullopt;
                                         return (*events)[at++];
                                     },
                                     write, *credit, prompt_characters);
                             }};
    }
    return charged_once_written(json_reply(completion(request->model, summary, prompt_characters)),
                                credit, prompt_characters + characters(summary));
}

std::string Chat::body_for_upstream(const Upstream& upstream, std::string_view body) {
    if (!upstream.model) return std::string(body);
    auto parsed = json::parse(body, nullptr, false);
    parsed["model"] = *upstream.model;
    return parsed.dump(-1, ' ', false, json::error_handler_t::replace);
}

Answer Chat::forward(const Upstream& upstream, const std::string& sent,
                     std::shared_ptr<ChatCharge> credit, std::size_t prompt_characters) {
    auto answer = post_to_upstream(upstream, kPath, "application/json", sent, kUpstreamTimeLimit);
    if (!answer || !answer->is_success()) return forwarded_failure("chat", upstream, kPath, answer);
    const std::size_t charged = prompt_characters + answer_characters(answer->body);
    return charged_once_written(
        Reply{200, answer->content_type.empty() ? "application/json" : answer->content_type,
              std::move(answer->body)},
        std::move(credit), charged);
}

Answer Chat::forward_stream(const Upstream& upstream, const std::string& sent,
                            std::shared_ptr<ChatCharge> credit, std::size_t prompt_characters) {
    std::shared_ptr<UpstreamStream> stream =
        UpstreamStream::post(upstream, kPath, "application/json", sent, kUpstreamTimeLimit);
    auto head = stream->head();
    if (!head || !head->is_success()) {
        if (head)
            while (auto piece = stream->next()) head->body += *piece;
        return forwarded_failure("chat", upstream, kPath, head);
    }
    auto events = std::make_shared<UpstreamEvents>(stream, upstream_url(upstream, kPath));
    return StreamedReply{head->content_type.empty() ? "text/event-stream" : head->content_type,
                         [events, credit, prompt_characters](const PieceWriter& write) {
                             return deliver_events([&] { return events->next(); }, write, *credit,
                                                   prompt_characters);
                         }};
}

}  // namespace taliro::cloud_local
