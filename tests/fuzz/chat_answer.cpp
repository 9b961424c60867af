// A chat-completions answer, and the error text made from a failed call's body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/text_preview.hpp"
#include "base/utf8.hpp"
#include "error/taliro_error.hpp"
#include "fuzz/fuzz_check.hpp"
#include "modules/llm/openai_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const auto answer = taliro::read_json(body).and_then(&taliro::llm::OpenAIResponse::from_json);
    if (answer) {
        for (const auto& choice : answer->choices) {
            if (choice.message.content)
                require(taliro::is_valid_utf8(*choice.message.content), "content is UTF-8");
        }
    }

    // A body is only ever shown cut short, and on a character boundary.
    const std::string preview = taliro::text_preview(body, 200);
    require(preview.size() <= 200 + 3, "a preview is bounded");
    if (taliro::is_valid_utf8(body))
        require(taliro::is_valid_utf8(preview), "a preview stays UTF-8");

    const taliro::TaliroError error = taliro::api_error("cloud", 500, body);
    require(!taliro::to_json_text(error.to_json()).empty(), "an API error has a wire form");
    return 0;
}
