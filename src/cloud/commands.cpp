#include "cloud/commands.hpp"

#include "cloud/client.hpp"
#include "cloud/registration.hpp"
#include "cloud/storage.hpp"

namespace taliro::cloud {
namespace {

// The answer the page reads as "not registered yet" rather than as a failure.
TaliroError not_registered() {
    return TaliroError(ErrorKind::ConfigError, "not_registered");
}

// The stored key, or not_registered when there is none.
Result<std::string> require_key(CloudContext& cloud) {
    auto key = storage::get(*cloud.secrets, storage::kApiKeyAccount);
    if (!key) return tl::unexpected(std::move(key.error()));
    if (!*key) return tl::unexpected(not_registered());
    return std::move(**key);
}

// Runs one keyed request of a fresh client and turns its record into the command's result.
template <typename Call>
CommandResult with_key_and_client(AppContext& context, Call call) {
    auto key = require_key(context.cloud);
    if (!key) return tl::unexpected(std::move(key.error()));
    auto client = CloudClient::for_account(context.cloud);
    if (!client) return tl::unexpected(std::move(client.error()));
    return call(*client, *key).map([](const auto& record) { return record.to_value(); });
}

}  // namespace

CommandResult cloud_status(AppContext& context) {
    return with_key_and_client(
        context, [](CloudClient& client, const std::string& key) { return client.me(key); });
}

CommandResult cloud_ensure_registered(AppContext& context) {
    return ensure_registered(context).map([](const MeResponse& me) { return me.to_value(); });
}

CommandResult cloud_get_credential(AppContext& context) {
    SecretStore& secrets = *context.cloud.secrets;
    auto key = storage::get(secrets, storage::kApiKeyAccount);
    if (!key) return tl::unexpected(std::move(key.error()));
    if (!*key) return Value();
    auto proxy_base = storage::get(secrets, storage::kProxyBaseUrlAccount);
    if (!proxy_base) return tl::unexpected(std::move(proxy_base.error()));
    return CloudCredential{std::move(**key), proxy_endpoint(*proxy_base)}.to_value();
}

CommandResult cloud_install_id(AppContext& context) {
    auto install_id = storage::get(*context.cloud.secrets, storage::kInstallIdAccount);
    if (!install_id) return tl::unexpected(std::move(install_id.error()));
    return *install_id ? Value(**install_id) : Value();
}

CommandResult cloud_create_topup(const CloudCreateTopupArgs& args, AppContext& context) {
    const std::uint32_t pack = args.pack;
    return with_key_and_client(context, [pack](CloudClient& client, const std::string& key) {
        return client.create_topup(key, pack);
    });
}

CommandResult cloud_open_portal(AppContext& context) {
    return with_key_and_client(
        context, [](CloudClient& client, const std::string& key) { return client.portal(key); });
}

}  // namespace taliro::cloud
