#include "base/try.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace taliro {
namespace {

using Outcome = tl::expected<int, std::string>;

Outcome parse_digit(char c) {
    if (c < '0' || c > '9') return tl::unexpected(std::string("not a digit: ") + c);
    return c - '0';
}

// Two steps through TALIRO_TRY; `reached` records how far the function got.
Outcome sum_of_digits(const std::string& text, std::vector<std::string>& reached) {
    TALIRO_TRY(const int first, parse_digit(text.at(0)));
    reached.emplace_back("first");
    TALIRO_TRY(auto second, parse_digit(text.at(1)));
    reached.emplace_back("second");
    return first + second;
}

TEST(TryTest, GivesTheValueOrReturnsTheFirstErrorUnchanged) {
    struct Case {
        std::string name;
        std::string text;
        Outcome expected;
        std::vector<std::string> reached;
    };
    const std::vector<Case> cases = {
        {"both values", "34", 7, {"first", "second"}},
        {"the first step fails", "x4", tl::unexpected(std::string("not a digit: x")), {}},
        {"the second step fails", "3y", tl::unexpected(std::string("not a digit: y")), {"first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> reached;
        EXPECT_EQ(sum_of_digits(c.text, reached), c.expected);
        EXPECT_EQ(reached, c.reached);
    }
}

// The value can go into an existing variable too, which keeps what it held when the step fails.
TEST(TryTest, AssignsToAnExistingVariableOnlyOnSuccess) {
    auto fill = [](char c, int& into) -> tl::expected<void, std::string> {
        TALIRO_TRY(into, parse_digit(c));
        return {};
    };
    int into = -1;
    EXPECT_EQ(fill('x', into), tl::unexpected(std::string("not a digit: x")));
    EXPECT_EQ(into, -1);
    EXPECT_TRUE(fill('5', into));
    EXPECT_EQ(into, 5);
}

tl::expected<std::unique_ptr<int>, std::string> boxed(int value) {
    if (value < 0) return tl::unexpected(std::string("negative"));
    return std::make_unique<int>(value);
}

// The value is moved out, so a move-only value and a move-only error pass through.
tl::expected<std::unique_ptr<int>, std::unique_ptr<std::string>> doubled(int value) {
    auto boxed_or_error =
        [](int v) -> tl::expected<std::unique_ptr<int>, std::unique_ptr<std::string>> {
        if (v < 0) return tl::unexpected(std::make_unique<std::string>("negative"));
        return std::make_unique<int>(v);
    };
    TALIRO_TRY(auto box, boxed_or_error(value));
    *box *= 2;
    return box;
}

TEST(TryTest, MovesAMoveOnlyValueAndError) {
    const auto twice = doubled(21);
    ASSERT_TRUE(twice);
    EXPECT_EQ(**twice, 42);

    const auto failed = doubled(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(*failed.error(), "negative");

    // A plain step whose value is taken into an existing scope's declaration.
    auto unboxed = [](int value) -> tl::expected<int, std::string> {
        TALIRO_TRY(const std::unique_ptr<int> box, boxed(value));
        return *box + 1;
    };
    EXPECT_EQ(unboxed(1), 2);
    EXPECT_EQ(unboxed(-1), tl::unexpected(std::string("negative")));
}

tl::expected<void, std::string> step(bool succeeds, std::vector<std::string>& done,
                                     const std::string& name) {
    if (!succeeds) return tl::unexpected(name + " failed");
    done.push_back(name);
    return {};
}

// Steps whose value is not needed, void or not; the function stops at the first failure.
tl::expected<std::string, std::string> run_steps(bool first, bool second,
                                                 std::vector<std::string>& done) {
    TALIRO_RETURN_IF_ERROR(step(first, done, "first"));
    TALIRO_RETURN_IF_ERROR(parse_digit(second ? '1' : 'z'));
    TALIRO_RETURN_IF_ERROR(step(true, done, "last"));
    return std::string("all done");
}

TEST(TryTest, ReturnIfErrorStopsAtTheFirstFailedStep) {
    struct Case {
        std::string name;
        bool first;
        bool second;
        tl::expected<std::string, std::string> expected;
        std::vector<std::string> done;
    };
    const std::vector<Case> cases = {
        {"every step succeeds", true, true, std::string("all done"), {"first", "last"}},
        {"a void step fails", false, true, tl::unexpected(std::string("first failed")), {}},
        {"a step with a value fails",
         true,
         false,
         tl::unexpected(std::string("not a digit: z")),
         {"first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> done;
        EXPECT_EQ(run_steps(c.first, c.second, done), c.expected);
        EXPECT_EQ(done, c.done);
    }
}

}  // namespace
}  // namespace taliro
