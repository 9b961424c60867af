#pragma once

#include <string>

#include "base/event_sink.hpp"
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
    arg("serverPromptModel", &GenerateReportArgs::server_prompt_model),
    arg("reportId", &GenerateReportArgs::report_id));

// A piece of a streamed report's text, as it arrives.
struct ReportText {
    std::string report_id;
    std::string text;

    static constexpr auto kWire = wire_record(
        "ReportText", field("reportId", &ReportText::report_id), field("text", &ReportText::text));
};
inline constexpr Event<ReportText> kReportTextEvent{"report-text"};

// The report as the model wrote it. With a report id it is asked for as a stream: its text
// arrives meanwhile as report-text events, stop_report may end it early, and the time limit
// counts from the last text received.
Result<llm::StreamedReport> generate_report(const GenerateReportArgs& args, AppContext& context);

inline constexpr CommandSpec kGenerateReport =
    command<kGenerateReportArgs, generate_report>("generate_report");

struct StopReportArgs {
    std::string report_id;
};
inline constexpr auto kStopReportArgs = arg_list(arg("reportId", &StopReportArgs::report_id));

// Stops the streamed report of that id, keeping what it wrote; false when none is being written.
Result<bool> stop_report(const StopReportArgs& args, AppContext& context);

inline constexpr CommandSpec kStopReport = command<kStopReportArgs, stop_report>("stop_report");

}  // namespace taliro::commands
