#include <gtest/gtest.h>

#include "base/text_preview.hpp"

namespace taliro {
namespace {

TEST(TextPreviewTest, CutsLongTextsAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::string text;
        std::string preview;
    };
    const std::string ten(10, 'a');
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"shorter than the limit", "abc", "abc"},
        {"exactly the limit", ten, ten},
        {"one byte more", ten + "b", ten + "…"},
        {"two-byte character across the limit", std::string(9, 'a') + "é",
         std::string(9, 'a') + "…"},
        {"two-byte character ending at the limit", std::string(8, 'a') + "éz",
         std::string(8, 'a') + "é…"},
        {"three-byte character across the limit", std::string(8, 'a') + "€z",
         std::string(8, 'a') + "…"},
        {"four-byte character across the limit", std::string(7, 'a') + "🎙z",
         std::string(7, 'a') + "…"},
        {"four-byte character starting at the limit", ten + "🎙", ten + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_preview(c.text, 10), c.preview);
    }
}

}  // namespace
}  // namespace taliro
