#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "handler/command.hpp"

namespace taliro::commands {

// Turning composed prompts into a report.
struct GenerateReportArgs {
    std::string provider;
    std::string model;
    std::string api_key;
    std::uint32_t max_tokens = 0;
    double temperature = 0;
    std::string system_prompt;
    std::string user_prompt;
    std::optional<std::string> thinking;
    std::optional<std::string> effort;
    std::optional<bool> extended_context;
    std::optional<std::string> endpoint;
    std::optional<std::string> prompt_id;
    std::optional<nlohmann::json> prompt_variables;
    std::optional<std::string> server_prompt_model;
};
inline constexpr auto kGenerateReportArgs = arg_list(
    arg("provider", &GenerateReportArgs::provider), arg("model", &GenerateReportArgs::model),
    arg("apiKey", &GenerateReportArgs::api_key), arg("maxTokens", &GenerateReportArgs::max_tokens),
    arg("temperature", &GenerateReportArgs::temperature),
    arg("systemPrompt", &GenerateReportArgs::system_prompt),
    arg("userPrompt", &GenerateReportArgs::user_prompt),
    arg("thinking", &GenerateReportArgs::thinking), arg("effort", &GenerateReportArgs::effort),
    arg("extendedContext", &GenerateReportArgs::extended_context),
    arg("endpoint", &GenerateReportArgs::endpoint), arg("promptId", &GenerateReportArgs::prompt_id),
    arg("promptVariables", &GenerateReportArgs::prompt_variables),
    arg("serverPromptModel", &GenerateReportArgs::server_prompt_model));

CommandResult generate_report(const GenerateReportArgs& args, AppContext& context);

inline constexpr CommandSpec kGenerateReport =
    command<kGenerateReportArgs, generate_report>("generate_report");

}  // namespace taliro::commands
