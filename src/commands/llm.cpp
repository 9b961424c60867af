/*
 * Writes a report in one piece or as a stream, depending on whether a report id is given. A
 * streamed one is entered in the application context's running reports, where stop_report can find
 * it by that id.
 */
#include "commands/llm.hpp"

namespace taliro::commands {

Result<llm::StreamedReport> generate_report(const GenerateReportArgs& args, AppContext& context) {
    const auto time_limit = context.cloud.time_limits.report;
    if (!args.report_id) {
        TALIRO_TRY(auto text, llm::run_llm(args, time_limit));
        return llm::StreamedReport{.text = std::move(text), .ending = llm::ReportEnding::Complete};
    }
    // `place` has to outlive the stream_llm call below: the `stopped` callback holds a reference
    // to it and asks it whether a stop was requested.
    const auto place = context.running_reports.enter(*args.report_id);
    if (!place)
        return fail(ErrorKind::ValidationError,
                    "A report with the id \"" + *args.report_id + "\" is already being written.");
    const llm::ReportStreaming streaming{
        .on_text =
            [&](std::string_view text) {
                emit(context.events, kReportTextEvent,
                     ReportText{.report_id = *args.report_id, .text = std::string(text)});
            },
        .stopped = [&] { return place->stop_asked(); },
    };
    return llm::stream_llm(args, streaming, time_limit);
}

Result<bool> stop_report(const StopReportArgs& args, AppContext& context) {
    return context.running_reports.stop(args.report_id);
}

}  // namespace taliro::commands
