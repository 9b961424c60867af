#include "cloud_local/recognition_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace taliro::cloud_local {
namespace {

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
    fourth_started.get_future().wait();
    stop_third.request_stop();
    EXPECT_FALSE(third.get());

    // A turn given back lets the fourth in.
    first.reset();
    EXPECT_TRUE(fourth.get().has_value());
}

}  // namespace
}  // namespace taliro::cloud_local
