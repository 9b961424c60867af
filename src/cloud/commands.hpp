/*
 * Declares the cloud account commands and ties each handler to the name it is invoked by. A
 * CommandSpec takes its handler as a template argument, and the one handler with arguments also
 * names the list that maps them to struct fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/records.hpp"
#include "cloud/storage.hpp"
#include "handler/command.hpp"

namespace taliro::cloud {

// The cloud account: state, credential, installation id, top-up and billing portal.
struct CloudCreateTopupArgs {
    std::uint32_t pack = 0;
};
inline constexpr auto kCloudCreateTopupArgs = arg_list(arg("pack", &CloudCreateTopupArgs::pack));

// Fails with the ConfigError "not_registered" when no key is stored.
Result<MeResponse> cloud_status(AppContext& context);
// A stored key answered with 401 or 404 leads to a new registration; other failures are returned.
Result<MeResponse> cloud_ensure_registered(AppContext& context);
// The stored credential, or nothing before registration.
Result<std::optional<CloudCredential>> cloud_get_credential(AppContext& context);
Result<std::optional<std::string>> cloud_install_id(AppContext& context);
// Needs a stored key, as cloud_open_portal does.
Result<CheckoutResponse> cloud_create_topup(const CloudCreateTopupArgs& args, AppContext& context);
Result<PortalResponse> cloud_open_portal(AppContext& context);

inline constexpr CommandSpec kCloudStatus = command<cloud_status>("cloud_status");
inline constexpr CommandSpec kCloudEnsureRegistered =
    command<cloud_ensure_registered>("cloud_ensure_registered");
inline constexpr CommandSpec kCloudGetCredential =
    command<cloud_get_credential>("cloud_get_credential");
inline constexpr CommandSpec kCloudInstallId = command<cloud_install_id>("cloud_install_id");
inline constexpr CommandSpec kCloudCreateTopup =
    command<kCloudCreateTopupArgs, cloud_create_topup>("cloud_create_topup");
inline constexpr CommandSpec kCloudOpenPortal = command<cloud_open_portal>("cloud_open_portal");

}  // namespace taliro::cloud
