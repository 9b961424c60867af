#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace taliro {
namespace {

TEST(Base64Test, DecodesPaddedStandardAlphabet) {
    const struct {
        std::string_view text;
        std::string bytes;
    } cases[] = {
        {"", ""},        {"AAEC", std::string("\x00\x01\x02", 3)},
        {"Zg==", "f"},   {"Zm8=", "fo"},
        {"Zm9v", "foo"}, {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_base64(c.text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.bytes);
    }
}

TEST(Base64Test, RefusesWhatIsNotStandardPaddedBase64) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"Zg", "Invalid input length."},
        {"Zm9v\n", "Invalid input length."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
        {"Zm_v", "Invalid symbol 95, offset 2."},
        {"Zm 9", "Invalid symbol 32, offset 2."},
        {"Z===", "Invalid padding at offset 1."},
        {"Zg==Zg==", "Invalid padding at offset 2."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

}  // namespace
}  // namespace taliro
