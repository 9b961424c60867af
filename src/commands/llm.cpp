#include "commands/llm.hpp"

namespace taliro::commands {

Result<std::string> generate_report(const GenerateReportArgs& args, AppContext& context) {
    return llm::run_llm(args, context.cloud.time_limits.report);
}

}  // namespace taliro::commands
