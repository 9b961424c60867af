// Runs against a gnome-keyring whose default collection this suite locks. Nothing unlocks it again:
// that needs the password typed at a prompt, and no prompt can appear without a display. So this
// suite has a Secret Service of its own.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cloud/storage.hpp"
#include "platform/secret_store.hpp"
#include "support/executable.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::StandInCloud;

void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(locked, 1) << (error != nullptr ? error->message : "nothing was locked");
}

class LockedKeyringTest : public ::testing::Test {
  protected:
    // The installation registered earlier, and then the keyring was locked.
    static void SetUpTestSuite() {
        const auto store = make_platform_secret_store();
        for (const auto& [account, value] :
             {std::pair{"litellm_key", "sk-prepaid"}, std::pair{"install_id", "inst-1"},
              std::pair{"proxy_base_url", "https://proxy.example"}})
            ASSERT_TRUE(store->write(cloud::storage::kService, account, value));
        lock_default_collection();
    }
};

TEST_F(LockedKeyringTest, ALockedEntryIsAReadFailureNotAnAbsentOne) {
    const auto store = make_platform_secret_store();
    for (const char* account : {"litellm_key", "install_id", "proxy_base_url"}) {
        SCOPED_TRACE(account);
        const auto value = store->read(cloud::storage::kService, account);
        ASSERT_FALSE(value) << value->value_or("(absent)");
        EXPECT_EQ(value.error().stage, SecretStoreError::Stage::Access);
        EXPECT_NE(value.error().text.find("locked"), std::string::npos) << value.error().text;
    }
}

// Storing into a locked keyring would make the service ask for its password; with no one to
// answer, the write would wait for good.
TEST_F(LockedKeyringTest, WritesAreRefusedAtOnceAndTheEntriesStay) {
    const auto store = make_platform_secret_store();
    const auto writable = store->check_writable();
    ASSERT_FALSE(writable);
    EXPECT_EQ(writable.error().text, "the default keyring is locked and was not unlocked");
    for (const char* account : {"litellm_key", "a_new_entry"}) {
        SCOPED_TRACE(account);
        const auto written = store->write(cloud::storage::kService, account, "sk-other");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().stage, SecretStoreError::Stage::Access);
        EXPECT_EQ(written.error().text, writable.error().text);
    }
    const auto key = store->read(cloud::storage::kService, "litellm_key");
    EXPECT_FALSE(key) << "the locked entry was replaced";
}

// Registering again would leave an orphan installation on the service at every start, and
// would replace the key that holds the user's prepaid credit.
TEST_F(LockedKeyringTest, TheApplicationReportsTheLockedKeyringAndDoesNotRegisterAgain) {
    StandInCloud cloud;
    testing::TempDir root;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr) << "run this suite under tests/services/with-keyring";
    const auto run = testing::run_app(
        root.path(), {"--headless"},
        R"({"id":1,"cmd":"cloud_status"})"
        "\n"
        R"({"id":2,"cmd":"cloud_get_credential"})"
        "\n",
        {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TALIRO_SIDECAR_BASE", cloud.base_url()}});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;

    EXPECT_TRUE(cloud.requests().empty()) << cloud.requests().front().path;
    int answers = 0;
    for (const auto& line : testing::json_lines(run.stdout_data)) {
        if (line.contains("event")) {
            EXPECT_EQ(line["event"], "cloud-error") << line;
            continue;
        }
        ++answers;
        SCOPED_TRACE(line.dump());
        ASSERT_TRUE(line.contains("error"));
        EXPECT_EQ(line["error"]["type"], "ConfigError");
        EXPECT_TRUE(line["error"]["message"].get<std::string>().starts_with(
            "keyring read failed for litellm_key: "));
    }
    EXPECT_EQ(answers, 2);
}

}  // namespace
}  // namespace taliro
