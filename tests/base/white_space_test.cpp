#include <gtest/gtest.h>

#include "base/white_space.hpp"

namespace taliro {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  hello world \n", "hello world"},
        {"\u00A0\u3000nl\u2009\u202F", "nl"},                  // no-break, ideographic, thin spaces
        {"\u2028line\u2029", "line"},                          // line and paragraph separators
        {"\u00E9t\u00E9", "\u00E9t\u00E9"},                    // letters beyond ASCII stay
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not white space
        {"a \u00A0 b", "a \u00A0 b"},
        {"\xFF ", "\xFF"},  // a stray byte is simply not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
    }
}

TEST(WhiteSpaceTest, BlankMeansOnlyUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        bool blank;
    };
    const std::vector<Case> cases = {
        {"", true},
        {" \t\r\n\v\f", true},
        {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85", true},  // no-break, ideographic, line sep, NEL
        {"  x  ", false},
        {"\xE2\x80\x8B", false},  // a zero-width space is not white space
        {" \xFF ", false},        // ill-formed bytes are content
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(is_blank(c.text), c.blank);
    }
}

}  // namespace
}  // namespace taliro
