/*
 * Writes and reads entries through the platform's secret store and counts the items in the keyring
 * itself, since reading back alone would not reveal a leftover duplicate.
 */
#include <gtest/gtest.h>

#include "platform/secret_store.hpp"
#include "platform/uuid.hpp"

#include "keyring_items.hpp"

namespace taliro {
namespace {

using testing::count_keyring_items;

class KeyringSecretStoreTest : public ::testing::Test {
  protected:
    // A service of its own per test, so that tests never see each other's entries.
    const std::string m_service = "com.mervantis.taliro-vault.test." + new_uuid_v4();
    std::unique_ptr<SecretStore> m_store = make_platform_secret_store();
};

TEST_F(KeyringSecretStoreTest, EntriesNeverWrittenReadAsAbsent) {
    for (const char* account : {"litellm_key", "install_id", "proxy_base_url"}) {
        const auto value = m_store->read(m_service, account);
        // A failed read and an absent entry are different results: absence is a success that holds
        // nullopt.
        ASSERT_TRUE(value) << value.error().text;
        EXPECT_EQ(*value, std::nullopt) << account;
    }
}

TEST_F(KeyringSecretStoreTest, WritingTwiceLeavesOneItemHoldingTheSecondValue) {
    ASSERT_TRUE(m_store->write(m_service, "litellm_key", "sk-first"));
    ASSERT_TRUE(m_store->write(m_service, "litellm_key", "sk-second"));
    EXPECT_EQ(m_store->read(m_service, "litellm_key").value(), "sk-second");
    EXPECT_EQ(count_keyring_items(m_service, "litellm_key"), 1u);
    EXPECT_EQ(m_store->read(m_service, "install_id").value(), std::nullopt);
}

TEST_F(KeyringSecretStoreTest, ValuesComeBackUnchangedAndEmptyIsPresent) {
    // Trimming, re-encoding or parsing would each alter at least one of these values.
    const std::vector<std::string> values = {"", " padded \n", "caf\xC3\xA9 \xE2\x82\xAC",
                                             "{\"json\":1}"};
    for (const auto& value : values) {
        ASSERT_TRUE(m_store->write(m_service, "install_id", value));
        // Wrapping the expected value keeps "" distinct from nullopt, so an empty secret has to
        // read as present. All four writes go to one account, hence the single item at the end.
        EXPECT_EQ(m_store->read(m_service, "install_id").value(),
                  std::optional<std::string>(value));
    }
    EXPECT_EQ(count_keyring_items(m_service, "install_id"), 1u);
}

}  // namespace
}  // namespace taliro
