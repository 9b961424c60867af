#pragma once

#include <string>
#include <string_view>

namespace taliro::window {

// The Content-Security-Policy header of every page file: the page's own origin only, inline
// styles, and connections to the cloud's two base URLs besides its own origin.
std::string content_security_policy(std::string_view cloud_api_base,
                                    std::string_view cloud_proxy_base);

}  // namespace taliro::window
