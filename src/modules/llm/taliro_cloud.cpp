#include "modules/llm/taliro_cloud.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/text_preview.hpp"
#include "base/try.hpp"
#include "base/white_space.hpp"
#include "modules/llm/chat_stream.hpp"
#include "modules/llm/model_context.hpp"
#include "modules/llm/openai_response.hpp"
#include "platform/http_client.hpp"

namespace taliro::llm {

namespace {

using nlohmann::json;

constexpr std::size_t kBodyPreviewBytes = 300;
// The model list is asked for only to warn of a prompt too long; a server slow to give it is
// not waited for.
constexpr std::chrono::seconds kModelListTimeLimit{5};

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

HttpRequest chat_request(const TaliroCloudSettings& settings, const json& body) {
    return {.method = HttpMethod::Post,
            .url = settings.chat_url,
            .bearer_token = settings.api_key,
            .body = JsonBody{to_json_text(body)}};
}

Result<HttpClient> http_client(const TaliroCloudSettings& settings) {
    auto http = HttpClient::create(settings.time_limit);
    if (!http) return fail(ErrorKind::ParseError, "HTTP client error: " + http.error());
    return std::move(*http);
}

// A whole answer, read as a chat completion.
Result<OpenAIResponse> read_answer(const HttpResponse& response, const Operation& operation) {
    const std::string& text = response.text;
    if (!response.is_success())
        return tl::unexpected(api_error(std::string(operation.provider), response.status, text));
    auto parsed = read_json(text).and_then(&OpenAIResponse::from_json);
    if (!parsed)
        return fail(ErrorKind::ParseError,
                    fmt::format("{}{}. Body: {}", operation.parse_error_prefix, parsed.error(),
                                text_preview(text, kBodyPreviewBytes)));
    return std::move(*parsed);
}

Result<OpenAIResponse> post(const TaliroCloudSettings& settings, const json& body,
                            const Operation& operation) {
    TALIRO_TRY(auto http, http_client(settings));
    auto response = http.send(chat_request(settings, body));
    if (!response) return tl::unexpected(from_http_error(std::move(response.error().text)));
    return read_answer(*response, operation);
}

// The report of a whole answer: its reasoning as a "<thinking>" block, then its content.
Result<std::string> report_of(const OpenAIResponse& answer) {
    if (answer.choices.empty())
        return fail(ErrorKind::ParseError, std::string(kGenerate.empty_answer));

    const ResponseMessage& message = answer.choices.front().message;
    std::string text = report_text(message.reasoning_content.value_or(std::string()),
                                   message.content.value_or(std::string()));
    if (is_blank(text)) return fail(ErrorKind::ParseError, std::string(kGenerate.empty_answer));
    return text;
}

// A server told a prompt longer than its model reads cuts the prompt without a word, and the
// report then covers part of the transcript. Where the server's model list says how much the
// model reads, a prompt that cannot fit is refused before it is sent; a server that does not
// say is trusted.
Result<void> check_prompt_fits(const TaliroCloudSettings& settings, std::string_view system_prompt,
                               std::string_view user_prompt) {
    constexpr std::string_view kChatSuffix = "/chat/completions";
    if (!settings.chat_url.ends_with(kChatSuffix)) return {};
    auto http = HttpClient::create(
        std::min<std::chrono::milliseconds>(kModelListTimeLimit, settings.time_limit));
    if (!http) return {};
    const std::string models_url =
        settings.chat_url.substr(0, settings.chat_url.size() - kChatSuffix.size()) + "/models";
    const auto response = http->send({.method = HttpMethod::Get,
                                      .url = models_url,
                                      .bearer_token = settings.api_key,
                                      .body = {}});
    if (!response || !response->is_success()) return {};
    const auto context =
        context_tokens_of(json::parse(response->text, nullptr, false), settings.model);
    if (!context) return {};
    const std::uint64_t prompt =
        fewest_prompt_tokens(system_prompt) + fewest_prompt_tokens(user_prompt);
    if (prompt <= *context) return {};
    return fail(ErrorKind::ValidationError,
                fmt::format("The transcript is too long for the model \"{}\": it reads at most {} "
                            "tokens, and this transcript with its instructions takes at least {}, "
                            "so the server would cut it. Choose a model that reads more, or "
                            "summarise a shorter part of the transcript.",
                            settings.model, *context, prompt));
}

// How a stream that ended without its end marker, or that was stopped, turns out: the text that
// arrived, or the reason there is none.
Result<StreamedReport> unfinished_report(const ChatStream& stream, ReportEnding ending,
                                         TaliroError nothing_arrived) {
    if (ending == ReportEnding::Stopped || !stream.empty())
        return StreamedReport{.text = stream.text(), .ending = ending};
    return tl::unexpected(std::move(nothing_arrived));
}

}  // namespace

Result<std::string> TaliroCloudProvider::generate(std::string_view system_prompt,
                                                  std::string_view user_prompt) const {
    TALIRO_TRY(auto answer,
               post(m_settings, chat_body(m_settings, system_prompt, user_prompt), kGenerate));
    return report_of(answer);
}

Result<StreamedReport> TaliroCloudProvider::stream_report(std::string_view system_prompt,
                                                          std::string_view user_prompt,
                                                          const ReportStreaming& streaming) const {
    using Clock = std::chrono::steady_clock;
    // A prompt kept on the server is not known here.
    if (!m_settings.prompt_id) {
        TALIRO_RETURN_IF_ERROR(check_prompt_fits(m_settings, system_prompt, user_prompt));
    }
    json body = chat_body(m_settings, system_prompt, user_prompt);
    body["stream"] = true;
    TALIRO_TRY(auto http, http_client(m_settings));

    ChatStream stream;
    // A model on a processor may read a long prompt for minutes before its first word, and then
    // write slowly for many more: only silence counts against the time limit.
    Clock::time_point last_text = Clock::now();
    std::optional<ReportEnding> ended_early;
    const auto take = [&](const ChatStream::Added& added) {
        if (added.any_text) last_text = Clock::now();
        if (!added.content.empty()) streaming.on_text(added.content);
    };
    const StreamReceiver receiver{
        .piece = [&](std::string_view bytes) { take(stream.add(bytes)); },
        .stop =
            [&] {
                if (streaming.stopped())
                    ended_early = ReportEnding::Stopped;
                else if (Clock::now() - last_text > m_settings.time_limit)
                    ended_early = ReportEnding::Cut;
                return ended_early.has_value();
            },
    };
    auto response = http.send_streamed(chat_request(m_settings, body), receiver);
    take(stream.close());

    // A connection that breaks after the end marker has lost nothing.
    const bool whole = stream.finished() && !stream.error() && !ended_early;
    if (!response && !whole) {
        if (ended_early == ReportEnding::Cut)
            return unfinished_report(
                stream, ReportEnding::Cut,
                TaliroError(ErrorKind::NetworkError,
                            fmt::format("Taliro Cloud sent nothing for {} seconds",
                                        std::chrono::duration_cast<std::chrono::seconds>(
                                            m_settings.time_limit)
                                            .count())));
        return unfinished_report(stream, ended_early.value_or(ReportEnding::Cut),
                                 from_http_error(std::move(response.error().text)));
    }
    if (response &&
        (!response->content_type.starts_with("text/event-stream") || !response->is_success())) {
        TALIRO_TRY(auto answer, read_answer(*response, kGenerate));
        TALIRO_TRY(auto text, report_of(answer));
        return StreamedReport{.text = std::move(text), .ending = ReportEnding::Complete};
    }
    if (stream.error())
        return unfinished_report(
            stream, ReportEnding::Cut,
            TaliroError(ApiErrorDetail{.provider = std::string(kGenerate.provider),
                                       .status = response->status,
                                       .message = *stream.error()}));
    if (!stream.finished())
        return unfinished_report(
            stream, ReportEnding::Cut,
            TaliroError(ErrorKind::NetworkError, "Taliro Cloud ended its answer before any text"));
    std::string text = stream.text();
    if (is_blank(text)) return fail(ErrorKind::ParseError, std::string(kGenerate.empty_answer));
    return StreamedReport{.text = std::move(text), .ending = ReportEnding::Complete};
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
