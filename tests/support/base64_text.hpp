#pragma once

#include <string>
#include <string_view>

namespace taliro::testing {

// Standard base64 with "=" padding, as the page sends binary data.
std::string to_base64(std::string_view bytes);

}  // namespace taliro::testing
