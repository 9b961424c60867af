#pragma once

#include <string>

#include "base/event_sink.hpp"
#include "cloud/records.hpp"
#include "error/taliro_error.hpp"
#include "handler/app_context.hpp"
#include "handler/cloud_context.hpp"

namespace taliro::cloud {

// The events of the start-up registration.
inline constexpr Event<NoResult> kCloudReadyEvent{"cloud-ready"};
// The error's display text.
inline constexpr Event<std::string> kCloudErrorEvent{"cloud-error"};

// Makes sure this installation holds a key the cloud accepts and answers the account state:
// the stored key when the service still knows it, otherwise a new registration whose three
// entries are written before the account is asked for. Runs one at a time per user: one run at a
// time in the process, and one process at a time.
Result<MeResponse> ensure_registered(AppContext& context);

// Starts ensure_registered on the worker pool and returns at once. Success emits "cloud-ready"
// with null; failure writes a "[cloud] " line to standard error and emits "cloud-error" with
// the error's display text.
void spawn_ensure_registered(AppContext& context);

}  // namespace taliro::cloud
