#include "modules/llm/openai_response.hpp"

#include "base/json_fields.hpp"

namespace taliro::llm {

tl::expected<ResponseMessage, std::string> ResponseMessage::from_json(const nlohmann::json& json) {
    ResponseMessage r;
    FieldReader in(json);
    in.read("content", r.content);
    in.read("reasoning_content", r.reasoning_content);
    return in.finish(std::move(r));
}

tl::expected<Choice, std::string> Choice::from_json(const nlohmann::json& json) {
    Choice r;
    FieldReader in(json);
    in.read("message", r.message);
    return in.finish(std::move(r));
}

tl::expected<OpenAIResponse, std::string> OpenAIResponse::from_json(const nlohmann::json& json) {
    OpenAIResponse r;
    FieldReader in(json);
    in.read("choices", r.choices);
    return in.finish(std::move(r));
}

}  // namespace taliro::llm
