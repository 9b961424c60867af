#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/secret_store.hpp"

namespace taliro::cloud {

// What the cloud account code shares within one running application.
struct CloudContext {
    // Where the installation's credential lives.
    std::unique_ptr<SecretStore> secrets;
    // The account API base URL, fixed when the core starts.
    std::string api_base;
    // Held by a registration run from reading the key until its last request, so that two
    // overlapping runs never mix the entries of two registrations.
    std::mutex registration;
};

}  // namespace taliro::cloud
