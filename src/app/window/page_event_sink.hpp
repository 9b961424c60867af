#pragma once

#include "base/event_sink.hpp"

namespace taliro::window {

class Bridge;

// Carries the core's events to the page: emitted on any thread, delivered on the GTK main thread
// to the page's listeners. Events emitted while no page is attached are dropped.
class PageEventSink final : public EventSink {
  public:
    void emit(std::string_view event, const OrderedJson& payload) override;

    // Main thread only.
    void attach(Bridge* bridge) { m_bridge = bridge; }

  private:
    Bridge* m_bridge = nullptr;
};

}  // namespace taliro::window
