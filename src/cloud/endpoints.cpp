#include "cloud/endpoints.hpp"

#include <cstdlib>

namespace taliro::cloud {

std::string api_base_from_environment() {
    const char* sidecar = std::getenv("TALIRO_SIDECAR_BASE");
    return sidecar != nullptr ? std::string(sidecar) : std::string(kDefaultApiBase);
}

}  // namespace taliro::cloud
