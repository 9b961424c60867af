#include "modules/llm/taliro_cloud.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/text_preview.hpp"
#include "base/try.hpp"
#include "base/white_space.hpp"
#include "modules/llm/openai_response.hpp"
#include "platform/http_client.hpp"

namespace taliro::llm {

namespace {

using nlohmann::json;

constexpr std::size_t kBodyPreviewBytes = 300;

// How the failures of one kind of request are labelled.
struct Operation {
    std::string_view provider;
    std::string_view parse_error_prefix;
    std::string_view empty_answer;
};

constexpr Operation kGenerate{
    "TaliroCloud", "Taliro Cloud response parse error: ", "Empty response from Taliro Cloud"};
constexpr Operation kOcr{"TaliroCloud OCR", "Taliro Cloud OCR response parse error: ",
                         "Empty OCR response from Taliro Cloud"};

json chat_message(std::string_view role, json content) {
    return json{{"role", role}, {"content", std::move(content)}};
}

// This model family rejects a sampling temperature, so none is ever sent to it.
bool is_pinned_model(std::string_view model) {
    return model.starts_with("claude-opus-4-7");
}

// One of three shapes: a server-side prompt with its own model, a server-side prompt named as
// the model, or an ordinary chat with its sampling keys.
json chat_body(const TaliroCloudSettings& s, std::string_view system_prompt,
               std::string_view user_prompt) {
    json body = json::object();
    body["max_tokens"] = s.max_tokens;
    if (s.prompt_id && s.prompt_variables) {
        body["prompt_variables"] = *s.prompt_variables;
        if (s.server_prompt_model) {
            body["model"] = *s.server_prompt_model;
            body["prompt_id"] = *s.prompt_id;
        } else {
            body["model"] = *s.prompt_id;
            body["messages"] = json::array({chat_message("user", ".")});
        }
        return body;
    }

    body["model"] = s.model;
    body["messages"] =
        json::array({chat_message("system", system_prompt), chat_message("user", user_prompt)});
    const bool adaptive = s.thinking == "adaptive";
    const bool pinned = is_pinned_model(s.model);
    if (adaptive) {
        body["thinking"] = json{{"type", "adaptive"}};
        if (s.effort) body["output_config"] = json{{"effort", *s.effort}};
        if (!pinned) body["temperature"] = 1;
    } else if (!pinned) {
        // Written from the 32-bit value itself, so 0.4 goes out as 0.4000000059604645.
        body["temperature"] = static_cast<double>(s.temperature);
    }
    return body;
}

json ocr_body(const TaliroCloudSettings& s, std::string_view instruction,
              std::string_view file_data, std::string_view mime_type) {
    const json file_part{
        {"type", "file"},
        {"file", json{{"file_data", fmt::format("data:{};base64,{}", mime_type, file_data)}}}};
    const json text_part{{"type", "text"}, {"text", instruction}};
    json body = json::object();
    body["model"] = s.model;
    body["max_tokens"] = s.max_tokens;
    body["messages"] = json::array({chat_message("user", json::array({file_part, text_part}))});
    return body;
}

Result<OpenAIResponse> post(const TaliroCloudSettings& settings, const json& body,
                            const Operation& operation) {
    auto http = HttpClient::create(settings.time_limit);
    if (!http) return fail(ErrorKind::ParseError, "HTTP client error: " + http.error());
    auto response = http->send({.method = HttpMethod::Post,
                                .url = settings.chat_url,
                                .bearer_token = settings.api_key,
                                .body = JsonBody{to_json_text(body)}});
    if (!response) return tl::unexpected(from_http_error(std::move(response.error().text)));

    const std::string& text = response->text;
    if (!response->is_success())
        return tl::unexpected(api_error(std::string(operation.provider), response->status, text));
    auto parsed = read_json(text).and_then(&OpenAIResponse::from_json);
    if (!parsed)
        return fail(ErrorKind::ParseError,
                    fmt::format("{}{}. Body: {}", operation.parse_error_prefix, parsed.error(),
                                text_preview(text, kBodyPreviewBytes)));
    return std::move(*parsed);
}

}  // namespace

Result<std::string> TaliroCloudProvider::generate(std::string_view system_prompt,
                                                  std::string_view user_prompt) const {
    TALIRO_TRY(auto answer,
               post(m_settings, chat_body(m_settings, system_prompt, user_prompt), kGenerate));
    if (answer.choices.empty())
        return fail(ErrorKind::ParseError, std::string(kGenerate.empty_answer));

    const ResponseMessage& message = answer.choices.front().message;
    std::string text;
    if (message.reasoning_content && !message.reasoning_content->empty())
        text = fmt::format("<thinking>\n{}\n</thinking>\n\n", *message.reasoning_content);
    text += message.content.value_or(std::string());
    if (is_blank(text)) return fail(ErrorKind::ParseError, std::string(kGenerate.empty_answer));
    return text;
}

Result<std::string> TaliroCloudProvider::ocr_document(std::string_view instruction,
                                                      std::string_view file_data,
                                                      std::string_view mime_type) const {
    TALIRO_TRY(auto answer,
               post(m_settings, ocr_body(m_settings, instruction, file_data, mime_type), kOcr));
    if (answer.choices.empty() || !answer.choices.front().message.content ||
        is_blank(*answer.choices.front().message.content))
        return fail(ErrorKind::ParseError, std::string(kOcr.empty_answer));
    return std::move(*answer.choices.front().message.content);
}

}  // namespace taliro::llm
