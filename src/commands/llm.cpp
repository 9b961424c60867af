#include "commands/llm.hpp"

#include "modules/llm/run_llm.hpp"

namespace taliro::commands {

CommandResult generate_report(const Args& args, AppContext&) {
    const auto& prompt_variables = args.value("promptVariables");
    auto report = llm::run_llm({
        .provider = args.string("provider"),
        .model = args.string("model"),
        .api_key = args.string("apiKey"),
        .system_prompt = args.string("systemPrompt"),
        .user_prompt = args.string("userPrompt"),
        .thinking = args.optional_string("thinking"),
        .effort = args.optional_string("effort"),
        .endpoint = args.optional_string("endpoint"),
        .prompt_id = args.optional_string("promptId"),
        .server_prompt_model = args.optional_string("serverPromptModel"),
        .prompt_variables = prompt_variables.is_null()
                                ? std::nullopt
                                : std::optional<nlohmann::json>(prompt_variables),
        .temperature = args.number("temperature"),
        .max_tokens = args.u32("maxTokens"),
        .extended_context = args.optional_boolean("extendedContext"),
    });
    if (!report) return tl::unexpected(std::move(report.error()));
    return Value(std::move(*report));
}

}  // namespace taliro::commands
