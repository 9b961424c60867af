/*
 * Keeps entries in a map keyed by the (service, account) pair, with one mutex held through each
 * read and write so that threads never see half a change.
 */
#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_store.hpp"

namespace taliro {
namespace {

class MemorySecretStore final : public SecretStore {
  public:
    tl::expected<std::optional<std::string>, SecretStoreError> read(
        std::string_view service, std::string_view account) override {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find({std::string(service), std::string(account)});
        if (found == m_entries.end()) return std::nullopt;
        // The value is copied out before the lock is released.
        return found->second;
    }

    tl::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                               std::string_view value) override {
        std::lock_guard lock(m_mutex);
        // Adds the pair or overwrites its value, so a second write replaces the first.
        m_entries[{std::string(service), std::string(account)}] = std::string(value);
        return {};
    }

    // Memory has no keyring to unlock.
    tl::expected<void, SecretStoreError> check_writable() override { return {}; }

  private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_entries;
};

}  // namespace

std::unique_ptr<SecretStore> make_memory_secret_store() {
    return std::make_unique<MemorySecretStore>();
}

}  // namespace taliro
