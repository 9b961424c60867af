#pragma once

#include <string>
#include <string_view>

namespace taliro::cloud {

// The built-in base URLs, set when the application is built. The account API base can be
// replaced at run time through TALIRO_SIDECAR_BASE; the proxy base is normally issued at
// registration.
inline constexpr std::string_view kDefaultApiBase = TALIRO_CLOUD_API_BASE;
inline constexpr std::string_view kDefaultProxyBase = TALIRO_CLOUD_PROXY_BASE;

// The account API base of this process: TALIRO_SIDECAR_BASE exactly as set (even when empty),
// otherwise the built-in base. Request URLs are this base followed directly by the path.
std::string api_base_from_environment();

}  // namespace taliro::cloud
