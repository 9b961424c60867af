#pragma once

#include <mutex>
#include <optional>

#include "cloud_local/upstream.hpp"

namespace taliro::cloud_local {

// Where the model work goes: an upstream for each kind, or the local engines where there is none.
struct Upstreams {
    std::optional<Upstream> transcription;
    std::optional<Upstream> chat;
};

// The upstreams in force, changed while the service runs. A request reads them once when it is
// accepted and keeps that copy to its end, so a change takes effect for the next request only.
class UpstreamSwitch {
  public:
    explicit UpstreamSwitch(Upstreams initial) : m_current(std::move(initial)) {}

    Upstreams current() const {
        std::lock_guard lock(m_mutex);
        return m_current;
    }

    void replace(Upstreams upstreams) {
        std::lock_guard lock(m_mutex);
        m_current = std::move(upstreams);
    }

  private:
    mutable std::mutex m_mutex;
    Upstreams m_current;
};

}  // namespace taliro::cloud_local
