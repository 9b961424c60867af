/*
 * Checks the two steps that turn a response body into UTF-8: charset_of takes the label out of a
 * Content-Type value, and decode_to_utf8 reads bytes under such a label. The tables pair raw bytes
 * with the expected text, where U+FFFD stands for input that could not be decoded.
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "platform/text_decoding.hpp"

namespace taliro {
namespace {

TEST(TextDecodingTest, CharsetOfContentType) {
    // The parameter name matches in any case, and quotes and surrounding spaces are removed, so
    // "CharSet = utf-8 " gives "utf-8". The label keeps its own case, and an empty value counts as
    // none.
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
    // Strings holding NUL bytes are built with an explicit length, since a plain literal would end
    // at the first one. "a\xFF" and "b" are separate literals because the hex escape would
    // otherwise take in the b.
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
    for (const auto& c : cases) EXPECT_EQ(decode_to_utf8(c.bytes, c.charset), c.text) << c.charset;
}

// Labels as browsers read them, where the system's converter knows them under another name or
// reads them otherwise; and a label nobody knows is read as UTF-8.
TEST(TextDecodingTest, ReadsWebLabelsAndFallsBackToUtf8) {
    struct Case {
        std::string bytes;
        std::string charset;
        std::string text;
    };
    // Latin1 and us-ascii are read as windows-1252, so byte 80 is the euro sign and not a control
    // character. Plain utf-16 means little-endian here, and unicodefffe big-endian. All eight
    // bytes under hz-gb-2312 give a single U+FFFD, while empty input under iso-2022-kr stays
    // empty.
    const std::vector<Case> cases = {
        {"\x80", "x-cp1252", "\u20AC"},
        {"\x80", " Latin1 ", "\u20AC"},
        {"\x80", "us-ascii", "\u20AC"},
        {"\xE2\x82\xAC", "unicode-1-1-utf-8", "\u20AC"},
        {"\xC7\xD1", "ks_c_5601-1987", "\uD55C"},
        {"\x82\xA0", "x-sjis", "\u3042"},
        {"\xA4\xA2", "x-euc-jp", "\u3042"},
        {"\xB0\xA1", "x-gbk", "\u554A"},
        {"\xA4\x40", "csbig5", "\u4E00"},
        {"\xE0", "iso-8859-8-i", "\u05D0"},
        {"\xA4", "l9", "\u20AC"},
        {"\x80", "x-mac-roman", "\u00C4"},
        {"\x80", "x-mac-cyrillic", "\u0410"},
        {"\xA1", "dos-874", "\u0E01"},
        {std::string("h\0", 2), "utf-16", "h"},
        {std::string("\0h", 2), "unicodefffe", "h"},
        {"a\x80", "x-user-defined", "a\uF780"},
        {"anything", "hz-gb-2312", "\uFFFD"},
        {"", "iso-2022-kr", ""},
        {"caf\xC3\xA9 \xFF", "x-no-such-charset", "caf\u00E9 \uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_to_utf8(c.bytes, c.charset), c.text) << c.charset;
}

// iconv writes such code points in the long forms of old UTF-8, which no UTF-8 reader takes.
TEST(TextDecodingTest, CodePointsBeyondUnicodeNeverReachTheText) {
    // The first input is big-endian 0x00200000, above the Unicode limit of 0x10FFFF, followed by
    // z; the second is a six-byte sequence followed by z.
    for (const auto& [bytes, charset] : std::vector<std::pair<std::string, std::string>>{
             {std::string("\0\x20\0\0\0\0\0z", 8), "UCS-4"},
             {"\xFC\x8C\x90\x91\xAA\xAAz", "ISO-10646/UTF8"},
         }) {
        const std::string decoded = decode_to_utf8(bytes, charset);
        EXPECT_TRUE(is_valid_utf8(decoded)) << charset;
        // The closing z shows that decoding goes on after the bad code point instead of cutting
        // the text there.
        EXPECT_TRUE(decoded.ends_with("z")) << charset;
    }
}

}  // namespace
}  // namespace taliro
