/*
 * Runs queued tasks on threads that are started on demand and end after sitting idle. spawn queues
 * a task and wakes or starts a worker, worker_loop takes tasks from the front, and ended workers
 * leave their ids for a later spawn to join. One mutex guards the queue, the counters and the
 * thread map, and it is released while a task runs.
 */
#include "base/task_pool.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "base/diagnostics.hpp"

namespace taliro {

TaskPool::TaskPool(std::chrono::milliseconds idle_linger) : m_idle_linger(idle_linger) {}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_mutex);
    m_state_changed.wait(lock, [&] { return m_unfinished == 0; });
    m_stopping = true;
    m_work_ready.notify_all();
    // Joining happens on a local map with the lock released, because a worker needs the mutex to
    // leave its loop.
    auto threads = std::move(m_threads);
    lock.unlock();
    for (auto& [id, thread] : threads) thread.join();
}

void TaskPool::join_ended_workers() {
    // An ended worker no longer needs the lock: it only returns from its thread.
    for (const auto id : m_ended) {
        const auto found = m_threads.find(id);
        if (found == m_threads.end()) continue;
        found->second.join();
        m_threads.erase(found);
    }
    m_ended.clear();
}

bool TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    ++m_unfinished;
    // Notified workers count as idle until they wake, so the queue length matters: with one idle
    // worker and two queued tasks, 1 >= 2 fails and a thread is started.
    if (m_idle_workers >= m_queue.size()) {
        m_work_ready.notify_one();
        return true;
    }
    join_ended_workers();
    try {
        // The new worker blocks on the mutex held here, so its map entry exists before it can end.
        std::thread worker([this] { worker_loop(); });
        const auto id = worker.get_id();
        m_threads.emplace(id, std::move(worker));
        ++m_workers;
        return true;
    } catch (const std::system_error&) {
        // Out of threads: a busy worker takes the task when it is done; with none, it is dropped.
        if (m_workers > 0) return true;
        m_queue.pop_back();
        --m_unfinished;
        return false;
    }
}

void TaskPool::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_state_changed.wait(lock, [&] { return m_unfinished == 0; });
}

void TaskPool::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            ++m_idle_workers;
            const bool woken = m_work_ready.wait_for(
                lock, m_idle_linger, [&] { return !m_queue.empty() || m_stopping; });
            --m_idle_workers;
            // Waking with an empty queue means the pool is stopping; queued tasks still run first.
            if (!woken || m_queue.empty()) break;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            // Tasks settle their own errors; this only keeps a stray exception from ending the
            // whole process.
            write_diagnostic_line(std::string("[taliro-companion] background task failed: ") +
                                  e.what());
        } catch (...) {
            write_diagnostic_line("[taliro-companion] background task failed");
        }
        // Frees the task's captures before it counts as finished, and outside the lock, so their
        // destructors may call spawn.
        task = nullptr;
        lock.lock();
        --m_unfinished;
        m_state_changed.notify_all();
    }
    // The lock is held since the queue was found empty, so spawn never relies on a worker that has
    // stopped looking.
    --m_workers;
    m_ended.push_back(std::this_thread::get_id());
    m_state_changed.notify_all();
}

}  // namespace taliro
