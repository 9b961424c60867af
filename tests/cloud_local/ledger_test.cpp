/*
 * Exercises the ledger directly on a database file in a temporary directory, with no service
 * around it. Credit moves in two steps: reserve takes an amount out of the balance, then settle
 * charges the real cost or release gives the amount back. The tests follow the balance through
 * these steps, under competing threads and across a reopening of the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloud_local/ledger.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

// The directory is declared before the ledger, so it exists when open() runs and outlives the
// ledger when both are destroyed.
struct OpenLedger {
    taliro::testing::TempDir dir;
    std::unique_ptr<Ledger> ledger = open();

    std::unique_ptr<Ledger> open() const {
        auto opened = Ledger::open(dir / "ledger.sqlite3");
        // Thrown because this also runs while the fixture is being constructed, where a fatal
        // gtest assertion could not stop the test.
        if (!opened) throw std::runtime_error(opened.error());
        return std::move(*opened);
    }
    Micros balance(const std::string& install_id) const {
        return ledger->account(install_id).value().balance();
    }
};

TEST(LedgerTest, AReservationHoldsCreditUntilSettledAtTheRealCostOrReleased) {
    OpenLedger book;
    const std::string id = book.ledger->register_account(1000).value().install_id;

    auto held = book.ledger->reserve(id, "chat", 600);
    // Two layers are checked: the outer one says whether the call worked, the inner one whether
    // the credit was granted. Too little credit is a successful call with an empty inner value.
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(book.balance(id), 400);
    // What is held cannot be held again.
    EXPECT_EQ(book.ledger->reserve(id, "chat", 600).value(), std::nullopt);
    // Settling below the reservation returns the rest: 400 + (600 - 250) = 750.
    EXPECT_EQ(book.ledger->settle(**held, 250, "Chat, 250 characters").value(), 250);
    EXPECT_EQ(book.balance(id), 750);

    auto released = book.ledger->reserve(id, "transcription", 700);
    ASSERT_TRUE(released && *released);
    ASSERT_TRUE(book.ledger->release(**released));
    EXPECT_EQ(book.balance(id), 750);
    // A settled or released reservation settles nothing more.
    EXPECT_FALSE(book.ledger->settle(**held, 250, "again"));
    EXPECT_FALSE(book.ledger->settle(**released, 700, "again"));
    EXPECT_EQ(book.balance(id), 750);

    // A cost beyond the reservation takes at most what the account has: never below zero.
    auto last = book.ledger->reserve(id, "chat", 700);
    ASSERT_TRUE(last && *last);
    // With 700 of the 750 held, 50 is left. The cost of 5000 takes both, so 750 is charged.
    EXPECT_EQ(book.ledger->settle(**last, 5000, "Chat, long").value(), 750);
    EXPECT_EQ(book.balance(id), 0);

    const auto entries = book.ledger->entries(id).value();
    // The registration credit and the two settlements; the released reservation leaves no entry.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].amount, -250);
    EXPECT_EQ(entries[1].description, "Chat, 250 characters");
}

TEST(LedgerTest, ConcurrentReservationsNeverHoldMoreThanTheBalance) {
    OpenLedger book;
    const std::string id = book.ledger->register_account(1000).value().install_id;
    std::atomic<int> granted{0};
    {
        // The threads join when this block ends, so the count and the balance are read after every
        // attempt has finished.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 16; ++i)
            threads.emplace_back([&] {
                auto held = book.ledger->reserve(id, "chat", 300);
                if (held && *held) ++granted;
            });
    }
    // Three reservations of 300 take 900 of the 1000, and a fourth would need 1200.
    EXPECT_EQ(granted, 3);
    EXPECT_EQ(book.balance(id), 100);
}

TEST(LedgerTest, AReservationLeftByAServiceThatDiedIsReleasedAtTheNextStart) {
    OpenLedger book;
    const std::string id = book.ledger->register_account(1000).value().install_id;
    ASSERT_TRUE(book.ledger->reserve(id, "transcription", 900).value());
    EXPECT_EQ(book.balance(id), 100);
    // The old ledger is closed before the file is opened again. Its reservation is neither settled
    // nor released, so it is still outstanding for the next start to find.
    book.ledger.reset();
    book.ledger = book.open();
    EXPECT_EQ(book.balance(id), 1000);
    // The one entry is the registration credit: giving the held amount back adds none.
    EXPECT_EQ(book.ledger->entries(id).value().size(), 1u);
}

}  // namespace
}  // namespace taliro::cloud_local
