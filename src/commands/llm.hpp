#pragma once

#include <string>

#include "handler/command.hpp"
#include "modules/llm/run_llm.hpp"

namespace taliro::commands {

// Turning composed prompts into a report.
// The request travels whole from the arguments to the provider.
using GenerateReportArgs = llm::ReportRequest;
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

// The report as the model wrote it.
Result<std::string> generate_report(const GenerateReportArgs& args, AppContext& context);

inline constexpr CommandSpec kGenerateReport =
    command<kGenerateReportArgs, generate_report>("generate_report");

}  // namespace taliro::commands
