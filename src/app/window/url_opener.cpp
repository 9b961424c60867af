/*
 * Accepts an address only when its origin is http or https, then has GIO launch the default
 * handler; a refusal or a failed launch comes back as error text.
 */
#include "app/window/url_opener.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "app/window/glib_ptr.hpp"
#include "app/window/origin.hpp"

namespace taliro::window {

bool is_web_address(std::string_view url) {
    const auto origin = origin_of(url);
    return origin && (origin->starts_with("http://") || origin->starts_with("https://"));
}

tl::expected<void, std::string> open_web_address(const std::string& url) {
    // Checked before GIO is asked, which would start whichever application is registered for
    // another scheme, such as mailto.
    if (!is_web_address(url))
        return tl::unexpected(
            fmt::format("Only http and https addresses can be opened, not \"{}\"", url));
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
        return tl::unexpected(
            fmt::format("Could not open {} in the browser: {}", url, error.message()));
    return {};
}

}  // namespace taliro::window
