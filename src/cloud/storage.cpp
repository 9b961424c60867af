/*
 * Reads, writes and probes entries of a secret store under one service name, and builds the proxy
 * endpoint from a base URL. Each store function makes a single store call and passes a failure
 * through config_error, so callers only ever see a ConfigError.
 */
#include "cloud/storage.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"

namespace taliro::cloud {
namespace storage {
namespace {

TaliroError config_error(const SecretStoreError& error, std::string_view operation,
                         std::string_view account) {
    // A failure at this stage is reported without the operation or the account.
    if (error.stage == SecretStoreError::Stage::Entry)
        return TaliroError(ErrorKind::ConfigError, "keyring init failed: " + error.text);
    return TaliroError(ErrorKind::ConfigError,
                       fmt::format("keyring {} failed for {}: {}", operation, account, error.text));
}

}  // namespace

Result<std::optional<std::string>> get(SecretStore& store, std::string_view account) {
    auto value = store.read(kService, account);
    if (!value) return tl::unexpected(config_error(value.error(), "read", account));
    return std::move(*value);
}

Result<void> set(SecretStore& store, std::string_view account, std::string_view value) {
    auto written = store.write(kService, account, value);
    if (!written) return tl::unexpected(config_error(written.error(), "write", account));
    return {};
}

Result<void> check_writable(SecretStore& store, std::string_view account) {
    auto writable = store.check_writable();
    if (!writable) return tl::unexpected(config_error(writable.error(), "write", account));
    return {};
}

}  // namespace storage

std::string proxy_endpoint(std::optional<std::string_view> proxy_base_url) {
    // Only a missing value selects the default; an issued but empty one yields just "/v1".
    // "base//" becomes "base/v1".
    std::string_view base = proxy_base_url.value_or(kDefaultProxyBase);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + "/v1";
}

}  // namespace taliro::cloud
