/*
 * Drives the tracker from three sides: the stream watch, the application's own calls, and a thread
 * that sleeps until the next deadline. All changes to the tracker go through update(), which
 * applies the change, collects what is due and hands it on. m_delivery keeps notices in order,
 * while m_mutex guards the state and is released before the handler runs.
 */
#include "modules/calls/call_watcher.hpp"

#include <utility>
#include <vector>

#include "base/diagnostics.hpp"

namespace taliro::calls {

using Clock = CallTracker::Clock;

// The thread starts in the initializer list, so the state it uses must stay declared before
// m_deadlines.
CallWatcher::CallWatcher(NoticeHandler on_notice, const WatchFactory& make_watch)
    : m_on_notice(std::move(on_notice)), m_deadlines([this] { wake_at_deadlines(); }) {
    m_watch = make_watch ? make_watch(*this) : watch_streams(*this);
}

CallWatcher::~CallWatcher() {
    // The watch goes first, so that no stream event reaches a watcher that is being torn down.
    // Setting the flag under the lock keeps the thread from missing it between its check and its
    // wait.
    m_watch.reset();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_deadlines.join();
}

void CallWatcher::apply_settings(CallDetectionSettings settings) {
    update([&](CallTracker& tracker, Clock::time_point) {
        tracker.set_settings(std::move(settings));
    });
}

void CallWatcher::set_recording(bool recording) {
    update([&](CallTracker& tracker, Clock::time_point) { tracker.set_recording(recording); });
}

void CallWatcher::offer_dismissed(const std::string& key) {
    update([&](CallTracker& tracker, Clock::time_point) { tracker.offer_dismissed(key); });
}

void CallWatcher::offer_accepted(const std::string& key) {
    update([&](CallTracker& tracker, Clock::time_point) { tracker.offer_accepted(key); });
}

std::optional<std::string> CallWatcher::unavailable_reason() const {
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

void CallWatcher::server_found() {
    std::lock_guard lock(m_mutex);
    m_unavailable.reset();
}

void CallWatcher::stream_seen(const AudioStream& stream) {
    update([&](CallTracker& tracker, Clock::time_point now) { tracker.stream_seen(now, stream); });
}

void CallWatcher::stream_gone(StreamDirection direction, std::uint32_t index) {
    update([&](CallTracker& tracker, Clock::time_point now) {
        tracker.stream_gone(now, direction, index);
    });
}

void CallWatcher::server_lost(const std::string& reason) {
    {
        std::lock_guard lock(m_mutex);
        m_unavailable = reason;
        // Only the first loss is logged in a watcher's life, while the stored reason follows each
        // one. The lock is released before update(), which takes it again.
        if (!std::exchange(m_logged_unavailable, true))
            write_diagnostic_line(
                "[taliro-companion] calls are not noticed while no sound server answers: " +
                reason);
    }
    update([](CallTracker& tracker, Clock::time_point now) { tracker.all_streams_gone(now); });
}

// Runs the handler on the calling thread with m_delivery still held, so a handler that calls a
// method leading back here would deadlock.
void CallWatcher::update(const std::function<void(CallTracker&, Clock::time_point)>& change) {
    // Notices are handed on in the order they were made, whichever thread made them.
    std::lock_guard delivery(m_delivery);
    std::vector<CallNotice> notices;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        change(m_tracker, now);
        notices = m_tracker.advance(now);
    }
    // The deadline may have moved.
    m_changed.notify_all();
    for (const CallNotice& notice : notices) m_on_notice(notice);
}

void CallWatcher::wake_at_deadlines() {
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            // Checked before waiting too, because a notification sent while this thread was in
            // update() is not remembered.
            if (m_stopping) return;
            if (const auto deadline = m_tracker.next_deadline())
                m_changed.wait_until(lock, *deadline);
            else
                m_changed.wait(lock);
            if (m_stopping) return;
        }
        // Reached after a deadline, a change or a spurious wake alike. The empty change only runs
        // advance(), which says nothing if nothing is due, and the next round reads the deadline
        // afresh.
        update([](CallTracker&, Clock::time_point) {});
    }
}

}  // namespace taliro::calls
