/*
 * Checks UTF-8 validation, lossy repair and length-limited cutting against tables of literal
 * bytes. Each row pairs an input with its expected results, so a further edge case is a further
 * row.
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace taliro {
namespace {

TEST(Utf8Test, ValidationAndLossyRepair) {
    struct Case {
        std::string_view bytes;
        bool valid;
        // A cut-off but so far well-formed prefix becomes one U+FFFD: E2 82 before x gives one. ED
        // A0 80 gives three, because A0 may not follow ED.
        std::string_view repaired;
    };
    const std::vector<Case> cases = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99", true,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99"},
        {"a\xFFz", false, "a\xEF\xBF\xBDz"},
        {"\xC3", false, "\xEF\xBF\xBD"},                  // truncated two-byte sequence
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82x", false, "\xEF\xBF\xBDx"},  // broken three-byte sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
    }
    EXPECT_EQ(invalid_utf8_error().message(), "stream did not contain valid UTF-8");
}

TEST(Utf8Test, BoundaryAtOrBelowALength) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x8E\x99z";  // a é 🎙 z
    // The é fills bytes 1 and 2 and the microphone bytes 3 to 6, so a limit of 5 falls back to 3.
    // Past the end the length itself, 8, is the answer.
    const std::vector<std::pair<std::size_t, std::size_t>> cuts = {
        {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 7}, {8, 8}, {100, 8}};
    for (const auto& [max_bytes, boundary] : cuts)
        EXPECT_EQ(utf8_boundary_at_or_below(text, max_bytes), boundary) << max_bytes;
}

}  // namespace
}  // namespace taliro
