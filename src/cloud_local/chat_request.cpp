/*
 * Reduces a chat request's JSON body to the model, two prompt texts, a token limit and two stream
 * flags. parse_chat_request checks fields in order and returns the text of the first problem.
 * Prompt variables, when present and not null, supply the user prompt and end the parse, so
 * messages are read just for requests without them. The helpers join texts in reading order with
 * separators and keep no state.
 */
#include "cloud_local/chat_request.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cloud_local/request_json.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

// A message's content: a string, or an array of parts whose text parts count.
tl::expected<std::string, std::string> content_text(const json& content) {
    if (content.is_string()) return content.get<std::string>();
    // Null content counts as empty text rather than an error. A message with no content at all
    // also ends up here, because read_messages passes a null in its place.
    if (content.is_null()) return std::string();
    if (!content.is_array())
        return tl::unexpected(std::string("a message's content must be a string or an array"));
    // Parts without a string "text", such as images, are skipped without an error: texts "a" and
    // "b" with an image between them give "a\nb".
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
        TALIRO_TRY(auto text, content_text(message.value("content", json())));
        // Roles are not checked against a list. Whatever is not "system", an "assistant" turn
        // included, is added to the user prompt.
        std::string& target =
            message["role"] == "system" ? request.system_prompt : request.user_prompt;
        target += (target.empty() ? "" : "\n\n") + text;
    }
    return {};
}

// The texts among the prompt variables stand in for the prompt the server would compose.
std::string variables_text(const json& variables) {
    // Recurses through nested objects and arrays. Numbers, booleans and nulls give no text, and
    // objects are walked in key order, not in the order sent: {"b": "x", "a": ["y", 3]} gives
    // "y\n\nx".
    if (variables.is_string()) return variables.get<std::string>();
    std::string text;
    if (variables.is_object() || variables.is_array())
        for (const auto& value : variables) {
            const std::string part = variables_text(value);
            if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
        }
    return text;
}

}  // namespace

tl::expected<ChatRequest, std::string> parse_chat_request(std::string_view body) {
    TALIRO_TRY(const json parsed, parse_request_json(body));
    if (!parsed.is_object()) return tl::unexpected(std::string("the body is not a JSON object"));
    if (!parsed.contains("model") || !parsed["model"].is_string())
        return tl::unexpected(std::string("\"model\" must be a string"));
    // Negative numbers, fractions and an explicit null are refused here, while 0 passes.
    if (parsed.contains("max_tokens") && !parsed["max_tokens"].is_number_unsigned())
        return tl::unexpected(std::string("\"max_tokens\" must be a whole number"));

    if (parsed.contains("stream") && !parsed["stream"].is_boolean() && !parsed["stream"].is_null())
        return tl::unexpected(std::string("\"stream\" must be true or false"));

    ChatRequest request{.model = parsed["model"].get<std::string>()};
    if (parsed.contains("max_tokens"))
        request.max_tokens = parsed["max_tokens"].get<std::uint64_t>();
    // A missing or null "stream" compares unequal to true and so means no streaming.
    request.stream = parsed.value("stream", json()) == true;
    // Stream options of the wrong type are ignored, not refused. The is_object test must come
    // first, since value() throws on anything but an object.
    const json options = parsed.value("stream_options", json());
    request.stream_usage = options.is_object() && options.value("include_usage", json()) == true;
    const bool has_variables =
        parsed.contains("prompt_variables") && !parsed["prompt_variables"].is_null();
    if (has_variables) {
        if (parsed.contains("prompt_id") && !parsed["prompt_id"].is_string())
            return tl::unexpected(std::string("\"prompt_id\" must be a string"));
        if (!parsed.contains("prompt_id") && !parsed.contains("messages"))
            return tl::unexpected(
                std::string("a request with \"prompt_variables\" needs \"prompt_id\" or "
                            "\"messages\""));
        // Messages sent along with the variables are neither checked nor read, and the system
        // prompt stays empty.
        request.user_prompt = variables_text(parsed["prompt_variables"]);
        return request;
    }
    if (!parsed.contains("messages")) return tl::unexpected(std::string("\"messages\" is missing"));
    TALIRO_RETURN_IF_ERROR(read_messages(parsed["messages"], request));
    return request;
}

}  // namespace taliro::cloud_local
