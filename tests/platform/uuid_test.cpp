/*
 * Draws a thousand identifiers from new_uuid_v4 and checks the form of each and that none repeats.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/uuid.hpp"

namespace taliro {
namespace {

TEST(UuidTest, VersionFourLowerCaseAndFresh) {
    // The third group must open with the version digit 4, the fourth with the variant, 8 to b.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto uuid = new_uuid_v4();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        // insert reports false for a value already in the set.
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

}  // namespace
}  // namespace taliro
