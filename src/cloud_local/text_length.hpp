#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace taliro::cloud_local {

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t characters(std::string_view text);

// The characters of answer in a chat message, or in a streamed message's delta: its content and
// its reasoning.
std::size_t answer_characters_of_message(const nlohmann::json& message);

}  // namespace taliro::cloud_local
