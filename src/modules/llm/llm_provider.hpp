#pragma once

#include <string>
#include <string_view>

#include "error/taliro_error.hpp"

namespace taliro::llm {

// A language model that writes texts from finished prompts. Implementations are owned through a
// std::unique_ptr<LlmProvider>, keep no mutable state and may be used from any thread; each
// operation blocks its caller's worker until the model has answered.
class LlmProvider {
  public:
    virtual ~LlmProvider() = default;

    // The model's answer to a system prompt and a user prompt.
    virtual Result<std::string> generate(std::string_view system_prompt,
                                         std::string_view user_prompt) const = 0;

    // The text the model reads from a document sent inline; `file_data` is already base64.
    virtual Result<std::string> ocr_document(std::string_view instruction,
                                             std::string_view file_data,
                                             std::string_view mime_type) const = 0;
};

}  // namespace taliro::llm
