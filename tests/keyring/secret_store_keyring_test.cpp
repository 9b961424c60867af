#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include "platform/secret_store.hpp"
#include "platform/uuid.hpp"

namespace taliro {
namespace {

// How many items the Secret Service holds for one service and account, whoever made them.
std::size_t count_items(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return 0;
    }
    const std::size_t count = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return count;
}

class KeyringSecretStoreTest : public ::testing::Test {
  protected:
    // A service of its own per test, so that tests never see each other's entries.
    const std::string m_service = "com.mervantis.taliro-vault.test." + new_uuid_v4();
    std::unique_ptr<SecretStore> m_store = make_platform_secret_store();
};

TEST_F(KeyringSecretStoreTest, EntriesNeverWrittenReadAsAbsent) {
    for (const char* account : {"litellm_key", "install_id", "proxy_base_url"}) {
        const auto value = m_store->read(m_service, account);
        ASSERT_TRUE(value) << value.error().text;
        EXPECT_EQ(*value, std::nullopt) << account;
    }
}

TEST_F(KeyringSecretStoreTest, WritingTwiceLeavesOneItemHoldingTheSecondValue) {
    ASSERT_TRUE(m_store->write(m_service, "litellm_key", "sk-first"));
    ASSERT_TRUE(m_store->write(m_service, "litellm_key", "sk-second"));
    EXPECT_EQ(m_store->read(m_service, "litellm_key").value(), "sk-second");
    EXPECT_EQ(count_items(m_service, "litellm_key"), 1u);
    EXPECT_EQ(m_store->read(m_service, "install_id").value(), std::nullopt);
}

TEST_F(KeyringSecretStoreTest, ValuesComeBackUnchangedAndEmptyIsPresent) {
    const std::vector<std::string> values = {"", " padded \n", "caf\xC3\xA9 \xE2\x82\xAC",
                                             "{\"json\":1}"};
    for (const auto& value : values) {
        ASSERT_TRUE(m_store->write(m_service, "install_id", value));
        EXPECT_EQ(m_store->read(m_service, "install_id").value(),
                  std::optional<std::string>(value));
    }
    EXPECT_EQ(count_items(m_service, "install_id"), 1u);
}

}  // namespace
}  // namespace taliro
