// A chat request body as the local service reads it, and the local summary made from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud_local/chat_request.hpp"
#include "cloud_local/local_summary.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto request = taliro::cloud_local::parse_chat_request(body);
    if (!request) {
        require(!request.error().empty(), "a refusal says why");
        return 0;
    }
    const std::string summary =
        taliro::cloud_local::local_summary(request->system_prompt, request->user_prompt);
    require(summary.starts_with(taliro::cloud_local::kLocalSummaryLabel),
            "a summary carries its label");
    return 0;
}
