/*
 * Runs the work on a second thread and takes its reply back through an optional guarded by a
 * mutex, with a condition variable to announce it. The calling thread alone touches the sink.
 */
#include "cloud_local/waiting_client.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace taliro::cloud_local {

std::optional<Reply> answer_while_client_waits(httplib::DataSink& sink, Heartbeat heartbeat,
                                               const std::function<Reply(std::stop_token)>& work) {
    constexpr std::chrono::seconds kBeat{1};
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Reply> reply;
    // Declared after the state its lambda refers to, so it is destroyed, and thereby joined,
    // first.
    std::jthread worker([&](std::stop_token stop) {
        Reply done = work(std::move(stop));
        std::lock_guard lock(mutex);
        reply = std::move(done);
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    if (heartbeat == Heartbeat::None) {
        finished.wait(lock, [&] { return reply.has_value(); });
        return reply;
    }
    while (!finished.wait_for(lock, kBeat, [&] { return reply.has_value(); })) {
        // The worker needs this mutex to store its reply, so a slow write must not hold it.
        lock.unlock();
        // The first write after the client closed may still succeed; the next one fails.
        const bool client_waits = sink.write(" ", 1);
        lock.lock();
        if (!client_waits) {
            // Joining with the lock held would deadlock with a worker about to store its reply.
            lock.unlock();
            worker.request_stop();
            worker.join();
            return std::nullopt;
        }
    }
    return reply;
}

}  // namespace taliro::cloud_local
