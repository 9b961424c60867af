#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/held_change.hpp"
#include "base/json.hpp"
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
    // Each request of a model server's test (its model list, then one small piece of work).
    std::chrono::milliseconds model_test = std::chrono::seconds(30);
};

// An OpenAI-compatible server chosen in Settings for one kind of model work.
struct ModelServer {
    std::string base_url;
    std::optional<std::string> model;  // nothing: the server's own choice
};

// Where the local service sends its model work: a server, or its built-in engine when empty.
struct ModelSettings {
    std::optional<ModelServer> transcription;
    std::optional<ModelServer> summaries;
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
    // The model settings the page handed over last, and the lock of the threads that read them.
    std::mutex models_mutex;
    ModelSettings models;
    // Held by each hand-over of the settings to the service, so that an older one never lands
    // after a newer one.
    std::mutex models_hand_over;
    // The transcription part of the service's upstreams as given last (its key included), kept
    // for the service while a change of it waits.
    nlohmann::json transcription_given;
    // A change of the transcription server waits while a recording is transcribed, so that the
    // recording keeps the model it started with until Stop and its transcript after Stop.
    HeldChange transcription_change;
};

}  // namespace taliro::cloud
