#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_store.hpp"

namespace taliro::testing {

// A secret store around another one that records every call and can be told to fail.
class RecordingSecretStore final : public SecretStore {
  public:
    struct Call {
        enum class Kind { Read, Write } kind;
        std::string account;
        std::string value;  // the value written; empty for reads
    };

    explicit RecordingSecretStore(std::unique_ptr<SecretStore> inner = make_memory_secret_store());

    tl::expected<std::optional<std::string>, SecretStoreError> read(
        std::string_view service, std::string_view account) override;
    tl::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                               std::string_view value) override;
    tl::expected<void, SecretStoreError> check_writable() override;

    // From now on, every read of / write to this account fails with this error.
    void fail_reads(std::string account, SecretStoreError error);
    void fail_writes(std::string account, SecretStoreError error);
    // From now on, check_writable fails with this error.
    void fail_write_checks(SecretStoreError error);

    std::vector<Call> calls() const;
    // The accounts written so far, in order.
    std::vector<std::string> written_accounts() const;
    // The store underneath, for setting up and checking entries without recording.
    SecretStore& inner() { return *m_inner; }

  private:
    std::unique_ptr<SecretStore> m_inner;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<std::string, SecretStoreError> m_read_failures;
    std::map<std::string, SecretStoreError> m_write_failures;
    std::optional<SecretStoreError> m_write_check_failure;
};

}  // namespace taliro::testing
