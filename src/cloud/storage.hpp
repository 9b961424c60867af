#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/wire.hpp"
#include "error/taliro_error.hpp"
#include "platform/secret_store.hpp"

namespace taliro::cloud {

// What the cloud service issued to this installation, kept in the user's secret store and
// nowhere else.
namespace storage {

inline constexpr std::string_view kService = "com.mervantis.taliro-vault.cloud";
// The installation's bearer key; the installation counts as registered exactly when it exists.
inline constexpr std::string_view kApiKeyAccount = "litellm_key";
inline constexpr std::string_view kInstallIdAccount = "install_id";
inline constexpr std::string_view kProxyBaseUrlAccount = "proxy_base_url";

// One entry's value, or nothing when the entry does not exist (which is not an error).
Result<std::optional<std::string>> get(SecretStore& store, std::string_view account);

// Creates the entry or replaces its value in place.
Result<void> set(SecretStore& store, std::string_view account, std::string_view value);

// Whether `account` could be written now; fails as a failed write of it would.
Result<void> check_writable(SecretStore& store, std::string_view account);

}  // namespace storage

// The key and proxy endpoint the page hands to the transcription and report commands. Derived
// on demand, never stored.
struct CloudCredential {
    std::string api_key;
    std::string endpoint;

    static constexpr auto kWire =
        wire_record("CloudCredential", field("apiKey", &CloudCredential::api_key),
                    field("endpoint", &CloudCredential::endpoint));
};

// The proxy base URL (the built-in one when none was issued) without trailing slashes, then
// "/v1".
std::string proxy_endpoint(std::optional<std::string_view> proxy_base_url);

}  // namespace taliro::cloud
