/*
 * Maps the JSON of a chat-completions answer onto the structs through tables that pair each key
 * with a member, and joins reasoning and content into one report text. Each from_json() hands its
 * table to read_fields() and passes on the error text when that fails.
 */
#include "modules/llm/openai_response.hpp"

#include <tuple>

#include <fmt/format.h>

#include "base/json_fields.hpp"

namespace taliro::llm {
namespace {

constexpr std::tuple kMessageFields{
    field("content", &ResponseMessage::content),
    field("reasoning_content", &ResponseMessage::reasoning_content),
};
constexpr std::tuple kChoiceFields{field("message", &Choice::message)};
constexpr std::tuple kResponseFields{field("choices", &OpenAIResponse::choices)};

}  // namespace

tl::expected<ResponseMessage, std::string> ResponseMessage::from_json(const nlohmann::json& json) {
    return read_fields(json, kMessageFields);
}

tl::expected<Choice, std::string> Choice::from_json(const nlohmann::json& json) {
    return read_fields(json, kChoiceFields);
}

tl::expected<OpenAIResponse, std::string> OpenAIResponse::from_json(const nlohmann::json& json) {
    return read_fields(json, kResponseFields);
}

// Reasoning "a" with content "b" gives "<thinking>\na\n</thinking>\n\nb"; empty reasoning gives
// the content alone, without tags.
std::string report_text(std::string_view reasoning, std::string_view content) {
    if (reasoning.empty()) return std::string(content);
    return fmt::format("<thinking>\n{}\n</thinking>\n\n{}", reasoning, content);
}

}  // namespace taliro::llm
