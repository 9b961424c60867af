/*
 * Admits waiters by ticket: the front one enters once a place is free, and destroying its Turn
 * frees the place again.
 */
#include "cloud_local/recognition_queue.hpp"

#include <algorithm>

namespace taliro::cloud_local {

RecognitionQueue::Turn::~Turn() {
    if (m_queue != nullptr) m_queue->leave();
}

std::optional<RecognitionQueue::Turn> RecognitionQueue::wait_for_turn(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_next_ticket++;
    m_waiting.push_back(ticket);
    const bool admitted = m_changed.wait(
        lock, stop, [&] { return m_running < m_at_once && m_waiting.front() == ticket; });
    // Also done after a stop, or the abandoned ticket would block those behind it.
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    // The next in line may be admitted now, or move to the front.
    m_changed.notify_all();
    if (!admitted) return std::nullopt;
    // Still under the lock, so woken waiters see the new count.
    ++m_running;
    return Turn(*this);
}

void RecognitionQueue::leave() {
    std::lock_guard lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

}  // namespace taliro::cloud_local
