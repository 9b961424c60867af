#include "cloud/registration.hpp"

#include "base/diagnostics.hpp"
#include "cloud/client.hpp"
#include "cloud/storage.hpp"

namespace taliro::cloud {
namespace {

// The service no longer knows the stored key.
bool is_rejected_key(const TaliroError& error) {
    const auto* api = std::get_if<ApiErrorDetail>(&error.content());
    return api != nullptr && (api->status == 401 || api->status == 404);
}

Result<void> store_registration(SecretStore& secrets, const RegisterResponse& registered) {
    auto written = storage::set(secrets, storage::kApiKeyAccount, registered.litellm_key);
    if (written) written = storage::set(secrets, storage::kInstallIdAccount, registered.install_id);
    if (written)
        written = storage::set(secrets, storage::kProxyBaseUrlAccount, registered.proxy_base_url);
    return written;
}

}  // namespace

Result<MeResponse> ensure_registered(CloudContext& cloud) {
    auto client = CloudClient::create(cloud.api_base);
    if (!client) return tl::unexpected(std::move(client.error()));

    // A run that had to wait here reads the key the other run has just written and uses it,
    // instead of registering a second installation.
    std::lock_guard one_run_at_a_time(cloud.registration);
    auto key = storage::get(*cloud.secrets, storage::kApiKeyAccount);
    if (!key) return tl::unexpected(std::move(key.error()));
    if (*key) {
        auto account = client->me(**key);
        if (account || !is_rejected_key(account.error())) return account;
    }

    auto registered = client->register_installation();
    if (!registered) return tl::unexpected(std::move(registered.error()));
    if (auto stored = store_registration(*cloud.secrets, *registered); !stored)
        return tl::unexpected(std::move(stored.error()));
    return client->me(registered->litellm_key);
}

namespace {

// Tells the page how the start-up registration went; a failure also gets a diagnostic line.
void report_registration(AppContext& context, const Result<MeResponse>& account) {
    if (account) {
        context.events.emit(kCloudReadyEvent, Value());
        return;
    }
    const std::string text = account.error().display();
    write_diagnostic_line("[cloud] first-launch registration failed: " + text);
    context.events.emit(kCloudErrorEvent, Value(text));
}

}  // namespace

void spawn_ensure_registered(AppContext& context) {
    const bool started = context.tasks.spawn(
        [&context] { report_registration(context, ensure_registered(context.cloud)); });
    if (!started)
        report_registration(context, fail(ErrorKind::InternalError,
                                          "The cloud registration could not be started: the "
                                          "system cannot create another thread."));
}

}  // namespace taliro::cloud
