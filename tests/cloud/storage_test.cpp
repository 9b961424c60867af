/*
 * Checks how cloud settings are kept in a secret store and how the proxy address is built from a
 * stored one. The storage tests go through a recording store that can be told to fail, and use its
 * inner store to seed or inspect entries without passing through the code under test. The endpoint
 * test needs no store.
 */
#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"
#include "cloud/storage.hpp"
#include "support/error_printer.hpp"
#include "support/recording_secret_store.hpp"

namespace taliro::cloud {
namespace {

using testing::RecordingSecretStore;

TEST(CloudStorageTest, MissingEntriesAreAbsentAndValuesComeBackUnchanged) {
    RecordingSecretStore store;
    for (const auto account :
         {storage::kApiKeyAccount, storage::kInstallIdAccount, storage::kProxyBaseUrlAccount})
        EXPECT_EQ(storage::get(store, account).value(), std::nullopt) << account;

    ASSERT_TRUE(storage::set(store, storage::kApiKeyAccount, "first"));
    // This second write replaces "first". Its blanks, newline and two-byte UTF-8 letter would
    // expose trimming or re-encoding.
    ASSERT_TRUE(storage::set(store, storage::kApiKeyAccount, " sk-\xC3\xA9 \n"));
    EXPECT_EQ(storage::get(store, storage::kApiKeyAccount).value(), " sk-\xC3\xA9 \n");
    // An empty value counts as present: it reads back as "" and not as nullopt.
    ASSERT_TRUE(storage::set(store, storage::kInstallIdAccount, ""));
    EXPECT_EQ(storage::get(store, storage::kInstallIdAccount).value(), "");
    // The names are spelled out because entries already saved are found by them; changing the
    // constants fails here.
    EXPECT_EQ(store.inner().read("com.mervantis.taliro-vault.cloud", "litellm_key").value(),
              " sk-\xC3\xA9 \n");
}

TEST(CloudStorageTest, StoreFailuresBecomeConfigErrors) {
    // Access errors are reported as a failed read or write of the named account, Entry errors as a
    // failed init without it.
    const SecretStoreError refused{SecretStoreError::Stage::Access, "The name is not activatable"};
    const SecretStoreError unnamed{SecretStoreError::Stage::Entry, "bad name"};
    struct Case {
        bool write;
        SecretStoreError error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {false, refused, "keyring read failed for install_id: The name is not activatable"},
        {true, refused, "keyring write failed for install_id: The name is not activatable"},
        {false, unnamed, "keyring init failed: bad name"},
        {true, unnamed, "keyring init failed: bad name"},
    };
    for (const auto& c : cases) {
        RecordingSecretStore store;
        // Seeded through the inner store before the failure is armed, so a failed set can be shown
        // to leave "kept" in place.
        ASSERT_TRUE(store.inner().write(storage::kService, storage::kInstallIdAccount, "kept"));
        c.write ? store.fail_writes("install_id", c.error)
                : store.fail_reads("install_id", c.error);
        const TaliroError expected(ErrorKind::ConfigError, c.message);
        if (c.write)
            EXPECT_EQ(storage::set(store, storage::kInstallIdAccount, "new").error(), expected);
        else
            EXPECT_EQ(storage::get(store, storage::kInstallIdAccount).error(), expected);
        EXPECT_EQ(store.inner().read(storage::kService, storage::kInstallIdAccount).value(),
                  "kept");
    }
}

TEST(CloudStorageTest, ProxyEndpointDropsTrailingSlashesAndAddsV1) {
    const std::string fallback = std::string(kDefaultProxyBase) + "/v1";
    const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
        {std::nullopt, fallback},
        {"https://proxy.example", "https://proxy.example/v1"},
        {"https://proxy.example/", "https://proxy.example/v1"},
        {"https://proxy.example//", "https://proxy.example/v1"},
        {"https://proxy.example/base/", "https://proxy.example/base/v1"},
    };
    for (const auto& [stored, endpoint] : cases)
        EXPECT_EQ(proxy_endpoint(stored), endpoint) << stored.value_or("(absent)");
}

}  // namespace
}  // namespace taliro::cloud
