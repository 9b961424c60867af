#include "commands/llm.hpp"

#include "modules/llm/run_llm.hpp"

namespace taliro::commands {

CommandResult generate_report(const GenerateReportArgs& args, AppContext& context) {
    auto report = llm::run_llm({
        .provider = args.provider,
        .model = args.model,
        .api_key = args.api_key,
        .system_prompt = args.system_prompt,
        .user_prompt = args.user_prompt,
        .thinking = args.thinking,
        .effort = args.effort,
        .endpoint = args.endpoint,
        .prompt_id = args.prompt_id,
        .server_prompt_model = args.server_prompt_model,
        .prompt_variables = args.prompt_variables,
        .temperature = args.temperature,
        .max_tokens = args.max_tokens,
        .extended_context = args.extended_context,
        .time_limit = context.cloud.time_limits.report,
    });
    if (!report) return tl::unexpected(std::move(report.error()));
    return Value(std::move(*report));
}

}  // namespace taliro::commands
