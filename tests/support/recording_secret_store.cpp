/*
 * Passes reads, writes and write checks on to a wrapped store, unless a test has scripted a
 * failure for them. Reads and writes are noted in one list in the order they arrive; write checks
 * are not. The list and the scripted failures share one mutex, which is released before the
 * wrapped store is called. Scripted failures are looked up by account alone, whatever the service.
 */
#include "support/recording_secret_store.hpp"

namespace taliro::testing {

RecordingSecretStore::RecordingSecretStore(std::unique_ptr<SecretStore> inner)
    : m_inner(std::move(inner)) {}

tl::expected<std::optional<std::string>, SecretStoreError> RecordingSecretStore::read(
    std::string_view service, std::string_view account) {
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the failure is looked up, so a read that is made to fail still shows up
        // in calls().
        m_calls.push_back({Call::Kind::Read, std::string(account), {}});
        const auto failure = m_read_failures.find(std::string(account));
        if (failure != m_read_failures.end()) return tl::unexpected(failure->second);
    }
    return m_inner->read(service, account);
}

tl::expected<void, SecretStoreError> RecordingSecretStore::write(std::string_view service,
                                                                 std::string_view account,
                                                                 std::string_view value) {
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({Call::Kind::Write, std::string(account), std::string(value)});
        const auto failure = m_write_failures.find(std::string(account));
        if (failure != m_write_failures.end()) return tl::unexpected(failure->second);
    }
    return m_inner->write(service, account, value);
}

tl::expected<void, SecretStoreError> RecordingSecretStore::check_writable() {
    {
        std::lock_guard lock(m_mutex);
        if (m_write_check_failure) return tl::unexpected(*m_write_check_failure);
    }
    return m_inner->check_writable();
}

void RecordingSecretStore::fail_write_checks(SecretStoreError error) {
    std::lock_guard lock(m_mutex);
    m_write_check_failure = std::move(error);
}

void RecordingSecretStore::fail_reads(std::string account, SecretStoreError error) {
    std::lock_guard lock(m_mutex);
    // Scripting the same account twice keeps the later error.
    m_read_failures.insert_or_assign(std::move(account), std::move(error));
}

void RecordingSecretStore::fail_writes(std::string account, SecretStoreError error) {
    std::lock_guard lock(m_mutex);
    m_write_failures.insert_or_assign(std::move(account), std::move(error));
}

std::vector<RecordingSecretStore::Call> RecordingSecretStore::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingSecretStore::written_accounts() const {
    std::vector<std::string> accounts;
    // calls() takes the lock itself and returns a copy. Holding m_mutex here as well would
    // deadlock, since std::mutex is not recursive. Writes that were made to fail are listed too.
    for (const Call& call : calls())
        if (call.kind == Call::Kind::Write) accounts.push_back(call.account);
    return accounts;
}

}  // namespace taliro::testing
