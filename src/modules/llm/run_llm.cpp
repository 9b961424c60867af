/*
 * Turns a report request into a provider and runs it, either whole or as a stream. Both entry
 * points take the request by value, so provider_for() can move the settings out of it while the
 * two prompts stay behind for the call that follows.
 */
#include "modules/llm/run_llm.hpp"

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "modules/llm/taliro_cloud.hpp"

namespace taliro::llm {
namespace {

constexpr std::string_view kTaliroCloud = "taliro-cloud";

// "https://proxy/v1/" and "https://proxy/v1" name the same API.
std::string chat_url(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    // check_prompt_fits() cuts this exact suffix off to reach the server's model list, so the two
    // spellings must agree.
    return std::string(endpoint) + "/chat/completions";
}

// The provider the request names, built for this one request.
Result<TaliroCloudProvider> provider_for(ReportRequest& payload,
                                         std::chrono::milliseconds time_limit) {
    std::string provider = to_lower_ascii(payload.provider);
    // The name was lowered first, so "Taliro-Cloud" matches too, and an unknown name is reported
    // in lower case.
    if (provider != kTaliroCloud) return fail(ErrorKind::UnknownProvider, std::move(provider));
    if (!payload.endpoint || payload.endpoint->empty())
        return fail(ErrorKind::ConfigError,
                    "Taliro Cloud requires an endpoint URL. Set it in Settings → API Keys.");

    // The moves empty these payload fields, so the checks above come first. The system and user
    // prompts must not be moved here, because the callers read them from the payload afterwards.
    return TaliroCloudProvider(TaliroCloudSettings{
        .chat_url = chat_url(*payload.endpoint),
        .api_key = std::move(payload.api_key),
        .model = std::move(payload.model),
        .thinking = std::move(payload.thinking),
        .effort = std::move(payload.effort),
        .prompt_id = std::move(payload.prompt_id),
        .server_prompt_model = std::move(payload.server_prompt_model),
        .prompt_variables = std::move(payload.prompt_variables),
        .max_tokens = payload.max_tokens,
        .temperature = static_cast<float>(payload.temperature),
        .time_limit = time_limit,
    });
}

}  // namespace

Result<std::string> run_llm(ReportRequest payload, std::chrono::milliseconds time_limit) {
    TALIRO_TRY(const auto llm, provider_for(payload, time_limit));
    return llm.generate(payload.system_prompt, payload.user_prompt);
}

Result<StreamedReport> stream_llm(ReportRequest payload, const ReportStreaming& streaming,
                                  std::chrono::milliseconds time_limit) {
    // A failure here returns before either callback in `streaming` is called.
    TALIRO_TRY(const auto llm, provider_for(payload, time_limit));
    return llm.stream_report(payload.system_prompt, payload.user_prompt, streaming);
}

}  // namespace taliro::llm
