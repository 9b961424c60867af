/*
 * Counts leases under a mutex and keeps at most one change waiting while the count is above zero.
 * Moving a lease hands on its single count, so each count is given back once; giving back the last
 * one takes the waiting change out and runs it on that thread. A lease points back at its owner,
 * which must outlive it.
 */
#include "base/held_change.hpp"

#include <utility>

namespace taliro {

HeldChange::Lease::Lease(Lease&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}

HeldChange::Lease& HeldChange::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The lease held so far ends first, which may run a waiting change before the new one is
        // taken over.
        end();
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

// A waiting change may run inside this destructor, so it must not throw.
HeldChange::Lease::~Lease() {
    end();
}

void HeldChange::Lease::end() {
    if (auto* owner = std::exchange(m_owner, nullptr)) owner->end_lease();
}

HeldChange::Lease HeldChange::lease() {
    std::lock_guard lock(m_mutex);
    ++m_leases;
    return Lease(*this);
}

bool HeldChange::held() const {
    std::lock_guard lock(m_mutex);
    return m_leases > 0;
}

void HeldChange::make_when_free(std::function<void()> change) {
    {
        std::lock_guard lock(m_mutex);
        if (m_leases > 0) {
            m_waiting = std::move(change);
            return;
        }
    }
    change();
}

void HeldChange::drop_waiting() {
    std::lock_guard lock(m_mutex);
    m_waiting = nullptr;
}

void HeldChange::end_lease() {
    std::function<void()> change;
    {
        std::lock_guard lock(m_mutex);
        // With two leases out, the first end leaves one and returns; the second reaches zero and
        // takes the change.
        if (--m_leases > 0) return;
        change = std::exchange(m_waiting, nullptr);
    }
    // Made outside the lock: the change may take leases or ask for another change itself.
    if (change) change();
}

}  // namespace taliro
