/*
 * Supplies the two numbers that the prompt check in taliro_cloud.cpp compares before a report is
 * streamed: the model's limit from the server's list and a low estimate of the prompt's size.
 * Without a limit, that check lets the prompt through.
 */
#include "modules/llm/model_context.hpp"

#include <array>

namespace taliro::llm {
namespace {

using nlohmann::json;

constexpr std::uint64_t kMostCharactersPerToken = 5;

// Zero, negative, fractional and non-numeric values count as not stated, so the search moves on to
// the next key.
std::optional<std::uint64_t> positive_number(const json& value) {
    if (!value.is_number_unsigned() && !value.is_number_integer()) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

}  // namespace

std::optional<std::uint64_t> context_tokens_of(const json& models, std::string_view model) {
    if (!models.is_object() || !models.contains("data") || !models["data"].is_array())
        return std::nullopt;
    for (const json& entry : models["data"]) {
        if (!entry.is_object() || entry.value("id", std::string()) != model) continue;
        for (const char* key :
             std::array{"max_model_len", "context_length", "context_window", "max_context_length"})
            if (entry.contains(key))
                if (auto tokens = positive_number(entry[key])) return tokens;
        const json::json_pointer trained("/meta/n_ctx_train");
        if (entry.contains(trained)) return positive_number(entry[trained]);
        return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t fewest_prompt_tokens(std::string_view text) {
    std::uint64_t characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "né" counts as 2 characters, not 3.
    for (const unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++characters;
    // Rounds down (14 characters give 2), which keeps the estimate a lower bound.
    return characters / kMostCharactersPerToken;
}

}  // namespace taliro::llm
