/*
 * Decides which base URL account requests go to: the environment's, the built-in one or the local
 * service's.
 */
#include "cloud/endpoints.hpp"

#include <cstdlib>

namespace taliro::cloud {

std::optional<std::string> api_base_from_environment() {
    if (const char* sidecar = std::getenv("TALIRO_SIDECAR_BASE")) return std::string(sidecar);
    // The built-in base is then the word "local", which is no URL to return.
    if (kLocalServiceByDefault) return std::nullopt;
    return std::string(kDefaultApiBase);
}

Result<std::string> account_api_base(CloudContext& cloud) {
    if (const auto* fixed = std::get_if<std::string>(&cloud.api_base)) return *fixed;
    // Asked anew on each call, so a changed address is followed.
    auto base = std::get<std::unique_ptr<LocalCloudService>>(cloud.api_base)->base_url();
    if (!base)
        return fail(ErrorKind::NetworkError,
                    "The local cloud service could not be reached: " + base.error());
    return std::move(*base);
}

}  // namespace taliro::cloud
