#include <gtest/gtest.h>

#include "lib/utf8.hpp"
#include "platform/text_decoding.hpp"

namespace taliro {
namespace {

TEST(TextDecodingTest, CharsetOfContentType) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"application/json", std::nullopt},
        {"", std::nullopt},
        {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/plain;charset=\"windows-1252\"", "windows-1252"},
        {"text/html; boundary=x; CharSet = utf-8 ", "utf-8"},
        {"text/plain; charset=", std::nullopt},
        {"text/plain; format=flowed", std::nullopt},
    };
    for (const auto& [content_type, charset] : cases)
        EXPECT_EQ(charset_of(content_type), charset) << content_type;
}

TEST(TextDecodingTest, DecodesToUtf8AndReplacesMalformedBytes) {
    struct Case {
        std::string bytes;
        std::string charset;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
        {"\x80 5", "windows-1252", "\xE2\x82\xAC 5"},
        {std::string("h\0i\0", 4), "UTF-16LE", "hi"},
        {"caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "utf8",
         "a\xEF\xBF\xBD"
         "b"},
        // A lead byte of Shift_JIS with nothing after it.
        {"ok\x82", "Shift_JIS", "ok\xEF\xBF\xBD"},
        {"", "ISO-8859-1", ""},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_to_utf8(c.bytes, c.charset);
        ASSERT_TRUE(decoded) << c.charset << ": " << decoded.error();
        EXPECT_EQ(*decoded, c.text) << c.charset;
    }
}

// iconv writes such code points in the long forms of old UTF-8, which no UTF-8 reader takes.
TEST(TextDecodingTest, CodePointsBeyondUnicodeNeverReachTheText) {
    for (const auto& [bytes, charset] : std::vector<std::pair<std::string, std::string>>{
             {std::string("\0\x20\0\0\0\0\0z", 8), "UCS-4"},
             {"\xFC\x8C\x90\x91\xAA\xAAz", "ISO-10646/UTF8"},
         }) {
        const auto decoded = decode_to_utf8(bytes, charset);
        ASSERT_TRUE(decoded) << charset << ": " << decoded.error();
        EXPECT_TRUE(is_valid_utf8(*decoded)) << charset;
        EXPECT_TRUE(decoded->ends_with("z")) << charset;
    }
}

TEST(TextDecodingTest, UnknownCharsetIsAnError) {
    const auto decoded = decode_to_utf8("abc", "x-no-such-charset");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "unsupported charset 'x-no-such-charset'");
}

}  // namespace
}  // namespace taliro
