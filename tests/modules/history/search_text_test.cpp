/*
 * Checks the text handling around a search: typed words become a full-text query, reports become
 * short previews, and marked excerpts become plain text with match positions.
 */
#include "modules/history/search_text.hpp"

#include <gtest/gtest.h>

namespace taliro {
namespace {

// Quoting turns operators such as NEAR and OR into ordinary words, and punctuation only separates
// words. Input without a word gives an empty query.
TEST(SearchTextTest, TypedTextBecomesQuotedWordsWithTheLastAsAPrefix) {
    const struct {
        const char* typed;
        const char* query;
    } cases[] = {
        {"cafe", R"("cafe" *)"},
        {"  Café   Zürich ", R"("Café" "Zürich" *)"},
        {R"(say "hi)", R"("say" "hi" *)"},
        {"a NEAR b", R"("a" "NEAR" "b" *)"},
        {"-x OR y*", R"("x" "OR" "y" *)"},
        {"e-mail", R"("e" "mail" *)"},
        {"?!*\"-()", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(full_text_query(c.typed), c.query) << c.typed;
}

TEST(SearchTextTest, PreviewsCutAtEightyCharactersNotBytes) {
    const std::string eighty(80, 'x');
    EXPECT_EQ(report_preview(eighty), eighty);
    EXPECT_EQ(report_preview(eighty + "y"), eighty + "…");
    const std::string accented = std::string(79, 'x') + "éé";
    EXPECT_EQ(report_preview(accented), std::string(79, 'x') + "é…");
    EXPECT_EQ(report_preview(""), "");
}

TEST(SearchTextTest, MarkedExcerptsBecomeTextAndUtf16Ranges) {
    // The literals are split because a hex escape would swallow the "ca" of "café". The emoji
    // takes two UTF-16 units, so the first match starts at 3.
    const auto excerpt = excerpt_from_marked(
        "😀 \x01"
        "café\x02 en \x01thee\x02…");
    EXPECT_EQ(excerpt.text, "😀 café en thee…");
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(excerpt.ranges, (Ranges{{3, 7}, {11, 15}}));
    // Here each mark becomes a space, whereas the excerpt above drops its marks.
    EXPECT_EQ(without_match_marks("a\x01"
                                  "b\x02"
                                  "c"),
              "a b c");
}

}  // namespace
}  // namespace taliro
