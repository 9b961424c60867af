#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace taliro::llm {

// The parts of a chat-completions answer that are read; every other key is ignored.

struct ResponseMessage {
    std::optional<std::string> content;            // missing and null both mean absent
    std::optional<std::string> reasoning_content;  // missing and null both mean absent

    static tl::expected<ResponseMessage, std::string> from_json(const nlohmann::json& json);
};

struct Choice {
    ResponseMessage message;

    static tl::expected<Choice, std::string> from_json(const nlohmann::json& json);
};

struct OpenAIResponse {
    std::vector<Choice> choices;

    static tl::expected<OpenAIResponse, std::string> from_json(const nlohmann::json& json);
};

}  // namespace taliro::llm
