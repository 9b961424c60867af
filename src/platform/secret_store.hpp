#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro {

// Why a secret-store call failed; `text` is the platform's own explanation and never contains
// a stored value.
struct SecretStoreError {
    enum class Stage {
        Entry,   // the platform refused to form the entry for this service and account
        Access,  // the store could not be reached, or refused or failed the read or write
    };
    Stage stage;
    std::string text;
};

// The user's store of small secrets (a keychain), one text value per (service, account) entry.
// Every call goes to the store itself: there is no cache, so a value written by one call is
// read by the next. Calls may come from any thread at the same time.
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The stored value unchanged, or nothing when the entry does not exist.
    virtual tl::expected<std::optional<std::string>, SecretStoreError> read(
        std::string_view service, std::string_view account) = 0;

    // Creates the entry, or replaces the value of the existing one in place, so that an entry
    // never exists twice.
    virtual tl::expected<void, SecretStoreError> write(std::string_view service,
                                                       std::string_view account,
                                                       std::string_view value) = 0;

    // Fails, saying why, when a write could not be kept now without someone answering a prompt:
    // the store cannot be reached, or the keyring that takes new entries is missing or locked.
    // Asked before anything is done whose result must then be stored.
    virtual tl::expected<void, SecretStoreError> check_writable() = 0;
};

// The operating system's secret store (the Secret Service on Linux).
std::unique_ptr<SecretStore> make_platform_secret_store();

// A store that lives in this process's memory only, for tests.
std::unique_ptr<SecretStore> make_memory_secret_store();

}  // namespace taliro
