#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/task_pool.hpp"

namespace taliro {
namespace {

// Every task blocks until all of them run at once: if long tasks could hold back later ones,
// this would never finish.
TEST(TaskPoolTest, BlockedTasksNeverStarveLaterOnes) {
    constexpr int kTasks = 48;
    TaskPool pool;
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    std::atomic<int> finished{0};
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(pool.spawn([&] {
            std::unique_lock lock(mutex);
            ++started;
            all_started.notify_all();
            all_started.wait(lock, [&] { return started == kTasks; });
            ++finished;
        }));
    }
    pool.wait_idle();
    EXPECT_EQ(finished, kTasks);
}

TEST(TaskPoolTest, WorkersAreReusedAndTheDestructorWaitsForTasks) {
    std::atomic<int> runs{0};
    {
        TaskPool pool(std::chrono::milliseconds(200));
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.spawn([&] { ++runs; }));
            pool.wait_idle();
        }
        ASSERT_TRUE(pool.spawn([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++runs;
        }));
    }
    EXPECT_EQ(runs, 13);
}

TEST(TaskPoolTest, AThrowingTaskDoesNotTakeThePoolDown) {
    TaskPool pool;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(pool.spawn([&] { ran = true; }));
    pool.wait_idle();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace taliro
