#include "cloud/registration.hpp"

#include <filesystem>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cloud/client.hpp"
#include "cloud/storage.hpp"
#include "platform/file_lock.hpp"

namespace taliro::cloud {
namespace {

// The service no longer knows the stored key.
bool is_rejected_key(const TaliroError& error) {
    const auto* api = std::get_if<ApiErrorDetail>(&error.content());
    return api != nullptr && (api->status == 401 || api->status == 404);
}

// Another process of the user (a second window, or `invoke cloud_ensure_registered`) may be
// registering at the same moment; the lock file in the application-data directory keeps the two
// apart as the mutex keeps two runs of one process apart.
Result<FileLock> lock_out_other_processes(const AppPaths& paths) {
    const auto dir = paths.app_data_dir();
    if (!dir)
        return fail(ErrorKind::ConfigError, "Failed to get app data directory: " + dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec)
        return fail(ErrorKind::DirectoryError,
                    "Failed to create app data directory: " + ec.message());
    auto lock = FileLock::acquire(*dir / "registration.lock");
    if (!lock)
        return fail(ErrorKind::ConfigError,
                    "Failed to lock the cloud registration: " + lock.error());
    return std::move(*lock);
}

Result<void> store_registration(SecretStore& secrets, const RegisterResponse& registered) {
    auto written = storage::set(secrets, storage::kApiKeyAccount, registered.litellm_key);
    if (written) written = storage::set(secrets, storage::kInstallIdAccount, registered.install_id);
    if (written)
        written = storage::set(secrets, storage::kProxyBaseUrlAccount, registered.proxy_base_url);
    return written;
}

// A service whose proxy has moved since registration (the local one runs on another port) says
// where it answers now; the stored address follows it, so that model calls reach the running
// service under the same account instead of a dead address.
Result<void> follow_proxy_address(SecretStore& secrets, const MeResponse& account) {
    if (!account.proxy_base_url) return {};
    TALIRO_TRY(auto stored, storage::get(secrets, storage::kProxyBaseUrlAccount));
    if (stored == account.proxy_base_url) return {};
    return storage::set(secrets, storage::kProxyBaseUrlAccount, *account.proxy_base_url);
}

}  // namespace

Result<MeResponse> ensure_registered(AppContext& context) {
    CloudContext& cloud = context.cloud;
    TALIRO_TRY(auto client, CloudClient::for_account(cloud));

    // A run that had to wait here reads the key the other run has just written and uses it,
    // instead of registering a second installation.
    std::lock_guard one_run_at_a_time(cloud.registration);
    TALIRO_TRY(const auto one_process_at_a_time, lock_out_other_processes(context.paths));
    TALIRO_TRY(auto key, storage::get(*cloud.secrets, storage::kApiKeyAccount));
    if (key) {
        auto account = client.me(*key);
        if (account) {
            TALIRO_RETURN_IF_ERROR(follow_proxy_address(*cloud.secrets, *account));
            return account;
        }
        if (!is_rejected_key(account.error())) return account;
    }

    // A key the service issues but the store cannot keep is lost at once, and the next start
    // would register yet another installation.
    TALIRO_RETURN_IF_ERROR(storage::check_writable(*cloud.secrets, storage::kApiKeyAccount));
    TALIRO_TRY(auto registered, client.register_installation());
    TALIRO_RETURN_IF_ERROR(store_registration(*cloud.secrets, registered));
    return client.me(registered.litellm_key);
}

namespace {

// Tells the page how the start-up registration went; a failure also gets a diagnostic line.
void report_registration(AppContext& context, const Result<MeResponse>& account) {
    if (account) {
        emit(context.events, kCloudReadyEvent, nullptr);
        return;
    }
    const std::string text = account.error().display();
    write_diagnostic_line("[cloud] first-launch registration failed: " + text);
    emit(context.events, kCloudErrorEvent, text);
}

}  // namespace

void spawn_ensure_registered(AppContext& context) {
    const bool started = context.tasks.spawn(
        [&context] { report_registration(context, ensure_registered(context)); });
    if (!started)
        report_registration(context, fail(ErrorKind::InternalError,
                                          "The cloud registration could not be started: the "
                                          "system cannot create another thread."));
}

}  // namespace taliro::cloud
