#include <gtest/gtest.h>

#include "platform/secret_store.hpp"

namespace taliro {
namespace {

// libsecret treats attribute values that are not UTF-8 as matching nothing, which would read as
// a missing entry.
TEST(LibsecretStoreTest, InvalidEntryNamesAreRefusedBeforeTheSecretServiceIsAsked) {
    const auto store = make_platform_secret_store();
    const auto read = store->read("com.example.service", "bad\xFF");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, SecretStoreError::Stage::Entry);
    const auto written = store->write(std::string("nul\0", 4), "install_id", "v");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().stage, SecretStoreError::Stage::Entry);
}

}  // namespace
}  // namespace taliro
