#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace taliro {

// Runs each task on a worker thread. A task never waits for a free worker: when every worker is
// busy a new one starts, so an hour-long transcription cannot hold back a quick history listing.
// Idle workers linger for a while and are reused, then end.
class TaskPool {
  public:
    explicit TaskPool(std::chrono::milliseconds idle_linger = std::chrono::seconds(10));
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Waits for every task spawned so far, then for the workers to end, each thread joined.
    ~TaskPool();

    // False when no worker could run the task because the system cannot start another thread;
    // the task is then dropped without running.
    [[nodiscard]] bool spawn(std::function<void()> task);
    // Blocks until no task is queued or running.
    void wait_idle();

  private:
    void worker_loop();
    // Joins the workers that have ended since the last call; with the lock held.
    void join_ended_workers();

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_state_changed;
    std::deque<std::function<void()>> m_queue;
    std::chrono::milliseconds m_idle_linger;
    std::size_t m_workers = 0;
    std::size_t m_idle_workers = 0;
    std::size_t m_unfinished = 0;
    bool m_stopping = false;
    // Every worker thread not joined yet. Threads are joined rather than detached, so that a
    // worker has finished its thread-local clean-up (libraries such as OpenSSL free their
    // per-thread state then) before the pool is gone and the process may exit.
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_ended;  // workers that left their loop, to be joined
};

}  // namespace taliro
