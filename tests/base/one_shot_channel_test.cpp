#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "base/one_shot_channel.hpp"

namespace taliro {
namespace {

using namespace std::chrono_literals;

// Sender and receiver on two threads, in every order the two ends can meet; run many times so
// that a race between them shows, under ThreadSanitizer above all.
TEST(OneShotChannelTest, AMessageOrAClosedChannelReachesTheReceiverWhateverTheOrder) {
    struct Case {
        const char* name;
        bool send;         // the sender sends, or goes away without sending
        bool wait_for_it;  // receive() rather than receive_for()
    };
    for (const Case& c :
         {Case{"send, receive", true, true}, Case{"send, receive_for", true, false},
          Case{"drop, receive", false, true}, Case{"drop, receive_for", false, false}}) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 200; ++round) {
            auto [sender, receiver] = one_shot_channel<std::unique_ptr<std::string>>();
            std::thread other([sender = std::move(sender), &c]() mutable {
                if (c.send) sender.send(std::make_unique<std::string>("done"));
            });
            const auto message = c.wait_for_it ? receiver.receive() : receiver.receive_for(10s);
            other.join();
            ASSERT_EQ(message.has_value(), c.send);
            if (c.send) {
                EXPECT_EQ(**message, "done");
            }
        }
    }
}

TEST(OneShotChannelTest, AReceiverThatStoppedWaitingLeavesALateSendHarmless) {
    auto [sender, receiver] = one_shot_channel<int>();
    EXPECT_EQ(receiver.receive_for(5ms), std::nullopt);
    std::thread late([sender = std::move(sender)]() mutable { sender.send(7); });
    late.join();
    // The message stays for a receiver that asks again.
    EXPECT_EQ(receiver.receive_for(0ms), 7);

    auto [orphan_sender, gone] = one_shot_channel<int>();
    { auto dropped = std::move(gone); }
    orphan_sender.send(1);
}

}  // namespace
}  // namespace taliro
