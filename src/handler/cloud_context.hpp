#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "modules/llm/taliro_cloud.hpp"
#include "modules/transcription/taliro_cloud.hpp"
#include "platform/local_cloud_service.hpp"
#include "platform/secret_store.hpp"

namespace taliro::cloud {

// The whole time one cloud request of each kind may take: connecting, sending and receiving.
struct CloudTimeLimits {
    std::chrono::milliseconds account = std::chrono::seconds(30);
    std::chrono::milliseconds transcription = kUploadTimeLimit;
    std::chrono::milliseconds report = llm::kReportTimeLimit;
};

// What the cloud account code shares within one running application.
struct CloudContext {
    // Where the installation's credential lives.
    std::unique_ptr<SecretStore> secrets;
    // Where the account API answers: a base URL fixed when the core starts, or the application's
    // own local service, started when first needed (see account_api_base).
    std::variant<std::string, std::unique_ptr<LocalCloudService>> api_base;
    CloudTimeLimits time_limits;
    // Held by a registration run from reading the key until its last request, so that two
    // overlapping runs never mix the entries of two registrations.
    std::mutex registration;
};

}  // namespace taliro::cloud
