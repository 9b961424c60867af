#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error/taliro_error.hpp"
#include "modules/llm/streamed_report.hpp"
#include "modules/llm/taliro_cloud.hpp"

namespace taliro::llm {

// The arguments of one report request, as the generate_report command reads them and as they
// travel on to the provider.
struct ReportRequest {
    std::string provider;  // compared case-insensitively
    std::string model;
    std::string api_key;
    std::uint32_t max_tokens = 0;
    double temperature = 0;  // narrowed to 32 bits for the request
    std::string system_prompt;
    std::string user_prompt;
    std::optional<std::string> thinking;
    std::optional<std::string> effort;
    std::optional<bool> extended_context;  // accepted; it changes nothing in the request
    std::optional<std::string> endpoint;   // base URL of the proxy's model API
    std::optional<std::string> prompt_id;
    std::optional<nlohmann::json> prompt_variables;
    std::optional<std::string> server_prompt_model;
    // The caller's name for a report it wants as a stream, which it may stop; providers ignore it.
    std::optional<std::string> report_id;
};

// Chooses the provider the request names, builds it for this one request and returns the
// model's text untrimmed; the whole request may take `time_limit`. Unknown providers and a
// missing endpoint fail before any network traffic.
Result<std::string> run_llm(ReportRequest request,
                            std::chrono::milliseconds time_limit = kReportTimeLimit);

// The same request asked for as a stream, its text handed to `streaming` as it arrives; the
// time limit counts from the last text received.
Result<StreamedReport> stream_llm(ReportRequest request, const ReportStreaming& streaming,
                                  std::chrono::milliseconds time_limit = kReportTimeLimit);

}  // namespace taliro::llm
