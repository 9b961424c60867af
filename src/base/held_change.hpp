#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace taliro {

// A change that must wait while work that started before it runs: each such work holds a lease
// for as long as it runs, and a change asked for meanwhile is made once the last lease ends (the
// latest change in place of any earlier one still waiting). Thread-safe.
class HeldChange {
  public:
    // Keeps changes waiting until it ends (or is moved from). Movable, not copyable.
    class Lease {
      public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

      private:
        friend class HeldChange;
        explicit Lease(HeldChange& owner) : m_owner(&owner) {}
        void end();

        HeldChange* m_owner = nullptr;
    };

    HeldChange() = default;
    HeldChange(const HeldChange&) = delete;
    HeldChange& operator=(const HeldChange&) = delete;

    Lease lease();
    // Whether a lease is out now.
    bool held() const;
    // Makes `change` now when no lease is out; otherwise keeps it, in place of any change kept
    // before, and makes it on the thread that ends the last lease.
    void make_when_free(std::function<void()> change);
    // Forgets the change still waiting, if any: for an end where the work holding it is only
    // torn down.
    void drop_waiting();

  private:
    void end_lease();

    mutable std::mutex m_mutex;
    std::size_t m_leases = 0;
    std::function<void()> m_waiting;
};

}  // namespace taliro
