#include "cloud_local/recognition_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace taliro::cloud_local {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(30);

TEST(RecognitionQueueTest, TwoRunAtOnceTheNextWaitsItsTurnAndAStoppedOneLeavesTheLine) {
    RecognitionQueue queue(2);
    auto first = queue.wait_for_turn({});
    auto second = queue.wait_for_turn({});
    ASSERT_TRUE(first && second);

    // The third and the fourth wait; the third is stopped while waiting and leaves the line.
    std::stop_source stop_third;
    auto third = std::async(std::launch::async, [&] {
        return queue.wait_for_turn(stop_third.get_token()).has_value();
    });
    std::promise<void> fourth_started;
    auto fourth = std::async(std::launch::async, [&] {
        fourth_started.set_value();
        return queue.wait_for_turn({});
    });
    // A waiter that never gets through fails the test; both turns are then given back, so that
    // its thread ends and the test does not hang in the future's destructor.
    const auto settled = [&](const auto& waiter) {
        if (waiter.wait_for(kTimeLimit) == std::future_status::ready) return true;
        first.reset();
        second.reset();
        return false;
    };
    fourth_started.get_future().wait();
    stop_third.request_stop();
    ASSERT_TRUE(settled(third)) << "the stopped waiter stayed in the line";
    EXPECT_FALSE(third.get());

    // A turn given back lets the fourth in.
    first.reset();
    ASSERT_TRUE(settled(fourth)) << "a turn given back let no one in";
    EXPECT_TRUE(fourth.get().has_value());
}

}  // namespace
}  // namespace taliro::cloud_local
