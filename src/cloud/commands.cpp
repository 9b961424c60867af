/*
 * Implements the page's cloud account commands as short steps over the secret store and the
 * account API. Status, top-up and portal share one path: read the stored key, build a client, send
 * one request, and a failure at any step is returned without trying the next. The credential and
 * the installation id are answered from the store, without a CloudClient.
 */
#include "cloud/commands.hpp"

#include "base/try.hpp"
#include "cloud/client.hpp"
#include "cloud/registration.hpp"

namespace taliro::cloud {
namespace {

// The answer the page reads as "not registered yet" rather than as a failure.
TaliroError not_registered() {
    return TaliroError(ErrorKind::ConfigError, "not_registered");
}

// The stored key, or not_registered when there is none.
Result<std::string> require_key(CloudContext& cloud) {
    TALIRO_TRY(auto key, storage::get(*cloud.secrets, storage::kApiKeyAccount));
    if (!key) return tl::unexpected(not_registered());
    return std::move(*key);
}

// Runs one keyed request of a fresh client.
template <typename Call>
std::invoke_result_t<Call, CloudClient&, const std::string&> with_key_and_client(
    AppContext& context, Call call) {
    // An installation without a key ends here with not_registered, before a client is made.
    TALIRO_TRY(auto key, require_key(context.cloud));
    TALIRO_TRY(auto client, CloudClient::for_account(context.cloud));
    return call(client, key);
}

}  // namespace

Result<MeResponse> cloud_status(AppContext& context) {
    return with_key_and_client(
        context, [](CloudClient& client, const std::string& key) { return client.me(key); });
}

// Unlike cloud_status, a missing key is no error here: ensure_registered registers the
// installation and stores its key.
Result<MeResponse> cloud_ensure_registered(AppContext& context) {
    return ensure_registered(context);
}

Result<std::optional<CloudCredential>> cloud_get_credential(AppContext& context) {
    SecretStore& secrets = *context.cloud.secrets;
    TALIRO_TRY(auto key, storage::get(secrets, storage::kApiKeyAccount));
    // Before registration this is an empty answer, not the not_registered error.
    if (!key) return std::nullopt;
    // The address may be missing too; proxy_endpoint gets the optional as it is.
    TALIRO_TRY(auto proxy_base, storage::get(secrets, storage::kProxyBaseUrlAccount));
    return CloudCredential{std::move(*key), proxy_endpoint(proxy_base)};
}

Result<std::optional<std::string>> cloud_install_id(AppContext& context) {
    return storage::get(*context.cloud.secrets, storage::kInstallIdAccount);
}

Result<CheckoutResponse> cloud_create_topup(const CloudCreateTopupArgs& args, AppContext& context) {
    const std::uint32_t pack = args.pack;
    return with_key_and_client(context, [pack](CloudClient& client, const std::string& key) {
        return client.create_topup(key, pack);
    });
}

Result<PortalResponse> cloud_open_portal(AppContext& context) {
    return with_key_and_client(
        context, [](CloudClient& client, const std::string& key) { return client.portal(key); });
}

}  // namespace taliro::cloud
