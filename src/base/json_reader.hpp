#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace taliro {

// Parses one JSON text. The error names the place and the reason ("parse error at line 1,
// column 5: syntax error while parsing value - invalid literal") but never quotes the text
// itself, because answers being read may hold secrets.
tl::expected<nlohmann::json, std::string> read_json(std::string_view text);

}  // namespace taliro
