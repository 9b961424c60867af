#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace taliro::llm {

// How many tokens `model` reads at most, when a server's model list (the answer to GET
// /models) says so: vLLM's "max_model_len", "context_length" (OpenRouter and others),
// "context_window", LM Studio's "max_context_length", or llama.cpp's "meta.n_ctx_train".
std::optional<std::uint64_t> context_tokens_of(const nlohmann::json& models,
                                               std::string_view model);

// The fewest tokens a prompt of this text will take: tokenizers give Latin-script text about four
// characters a token, and rarely more than five.
std::uint64_t fewest_prompt_tokens(std::string_view text);

}  // namespace taliro::llm
