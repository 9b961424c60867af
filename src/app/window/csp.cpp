/*
 * Builds the Content-Security-Policy text: the page's own origin by default, plus inline styles,
 * data: images and connections to the two given bases, inserted as they stand.
 */
#include "app/window/csp.hpp"

#include <fmt/format.h>

namespace taliro::window {

std::string content_security_policy(std::string_view cloud_api_base,
                                    std::string_view cloud_proxy_base) {
    return fmt::format(
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "connect-src 'self' {} {}; img-src 'self' data:; font-src 'self'",
        cloud_api_base, cloud_proxy_base);
}

}  // namespace taliro::window
