#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// A report as the page receives it: the model's reasoning, when it sent any, as a "<thinking>"
// block before the content.
std::string report_text(std::string_view reasoning, std::string_view content);

}  // namespace taliro::llm
