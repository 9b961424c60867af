#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/taliro_error.hpp"
#include "handler/cloud_context.hpp"

namespace taliro::cloud {

// The built-in base URLs, set when the application is built. The account API base can be
// replaced at run time through TALIRO_SIDECAR_BASE; the proxy base is normally issued at
// registration.
inline constexpr std::string_view kDefaultApiBase = TALIRO_CLOUD_API_BASE;
inline constexpr std::string_view kDefaultProxyBase = TALIRO_CLOUD_PROXY_BASE;

// A build whose account API base is "local" talks to the application's own local service
// (taliro-cloud-local beside the executable) unless TALIRO_SIDECAR_BASE names another.
inline constexpr bool kLocalServiceByDefault = kDefaultApiBase == "local";

// The account API base of this process: TALIRO_SIDECAR_BASE exactly as set (even when empty),
// otherwise the built-in base; nothing when the build's default is the local service. Request
// URLs are this base followed directly by the path.
std::optional<std::string> api_base_from_environment();

// The account API base URL to use now: the fixed one, or the address of the local service,
// which is started when none runs. A service that cannot be started gives NetworkError.
Result<std::string> account_api_base(CloudContext& cloud);

}  // namespace taliro::cloud
