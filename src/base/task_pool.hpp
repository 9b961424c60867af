#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace taliro {

// Runs each task on a worker thread. A task never waits for a free worker: when every worker is
// busy a new one starts, so an hour-long transcription cannot hold back a quick history listing.
// Idle workers linger for a while and are reused, then end.
class TaskPool {
  public:
    explicit TaskPool(std::chrono::milliseconds idle_linger = std::chrono::seconds(10));
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Waits for every task spawned so far, then for the workers to end.
    ~TaskPool();

    // False when no worker could run the task because the system cannot start another thread;
    // the task is then dropped without running.
    [[nodiscard]] bool spawn(std::function<void()> task);
    // Blocks until no task is queued or running.
    void wait_idle();

  private:
    void worker_loop();

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_state_changed;
    std::deque<std::function<void()>> m_queue;
    std::chrono::milliseconds m_idle_linger;
    std::size_t m_workers = 0;
    std::size_t m_idle_workers = 0;
    std::size_t m_unfinished = 0;
    bool m_stopping = false;
};

}  // namespace taliro
