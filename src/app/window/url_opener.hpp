#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro::window {

// True for an absolute http or https address with a host; the only kind the page may open.
bool is_web_address(std::string_view url);

// Opens a web address in the user's default browser; other schemes are refused.
tl::expected<void, std::string> open_web_address(const std::string& url);

}  // namespace taliro::window
