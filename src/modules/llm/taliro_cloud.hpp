#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "modules/llm/llm_provider.hpp"
#include "modules/llm/streamed_report.hpp"

namespace taliro::llm {

// A report may take the model many minutes to write.
inline constexpr std::chrono::milliseconds kReportTimeLimit = std::chrono::seconds(720);

// Everything a Taliro Cloud chat request is built from.
struct TaliroCloudSettings {
    std::string chat_url;  // the whole URL, ending in "/chat/completions"
    std::string api_key;   // sent as the bearer token
    std::string model;
    std::optional<std::string> thinking;  // only "adaptive" has an effect
    std::optional<std::string> effort;    // sent only with adaptive thinking
    std::optional<std::string> prompt_id;
    std::optional<std::string> server_prompt_model;
    std::optional<nlohmann::json> prompt_variables;  // sent unchanged
    std::uint32_t max_tokens = 0;
    float temperature = 0;
    // The whole time the request may take; while a report streams, the time since its last text.
    std::chrono::milliseconds time_limit = kReportTimeLimit;
};

// The model behind the Taliro Cloud proxy, spoken to in the chat-completions dialect. Each call
// builds its own HTTP client with the settings' time limit for the whole request; nothing is
// retried.
class TaliroCloudProvider final : public LlmProvider {
  public:
    // Does no I/O and cannot fail.
    explicit TaliroCloudProvider(TaliroCloudSettings settings) : m_settings(std::move(settings)) {}

    // The first choice's content, preceded by a "<thinking>" block when the model sent its
    // reasoning. A blank answer is a ParseError.
    Result<std::string> generate(std::string_view system_prompt,
                                 std::string_view user_prompt) const override;
    // The same report asked for as a stream, its text handed to `streaming` as it arrives; a
    // server that answers whole is read as generate() reads it. A stop, a broken connection or
    // silence for the time limit keeps the text that had arrived (an error when none had).
    Result<StreamedReport> stream_report(std::string_view system_prompt,
                                         std::string_view user_prompt,
                                         const ReportStreaming& streaming) const;
    // The first choice's content; its reasoning is ignored. A blank answer is a ParseError.
    Result<std::string> ocr_document(std::string_view instruction, std::string_view file_data,
                                     std::string_view mime_type) const override;

  private:
    const TaliroCloudSettings m_settings;
};

}  // namespace taliro::llm
