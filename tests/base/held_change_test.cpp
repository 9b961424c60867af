#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/held_change.hpp"

namespace taliro {
namespace {

TEST(HeldChangeTest, AChangeWaitsForTheLastLeaseAndOnlyTheLatestIsMade) {
    HeldChange hold;
    std::vector<std::string> made;
    hold.make_when_free([&] { made.push_back("free"); });
    EXPECT_EQ(made, std::vector<std::string>{"free"}) << "nothing held: made at once";

    std::optional<HeldChange::Lease> first = hold.lease();
    std::optional<HeldChange::Lease> second = hold.lease();
    hold.make_when_free([&] { made.push_back("older"); });
    hold.make_when_free([&] { made.push_back("latest"); });
    // A lease moved on still holds, and holds once.
    HeldChange::Lease moved = std::move(*first);
    first.reset();
    second.reset();
    EXPECT_TRUE(hold.held());
    EXPECT_EQ(made.size(), 1u);
    moved = HeldChange::Lease();
    EXPECT_FALSE(hold.held());
    EXPECT_EQ(made, (std::vector<std::string>{"free", "latest"}));
}

TEST(HeldChangeTest, AChangeMadeAtTheEndOfALeaseMayAskForAnotherChange) {
    HeldChange hold;
    int made = 0;
    {
        const auto lease = hold.lease();
        hold.make_when_free([&] {
            ++made;
            // Held again by then, the change waits once more rather than deadlocking.
            auto again = hold.lease();
            hold.make_when_free([&] { ++made; });
        });
    }
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(hold.held());
}

}  // namespace
}  // namespace taliro
