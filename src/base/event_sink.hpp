#pragma once

#include <string_view>

#include "base/json.hpp"
#include "base/wire.hpp"

namespace taliro {

// Where the core's named events go: the page in the window, or a transport's output.
// Emitting never fails from the caller's point of view; a sink that cannot deliver drops the event.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // May be called from any thread.
    virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
};

// A named event and the type of its payload, declared once beside what emits it; the command
// list shows both.
template <typename Payload>
struct Event {
    std::string_view name;
};

template <typename Payload>
void emit(EventSink& events, const Event<Payload>& event, const Payload& payload) {
    events.emit(event.name, to_wire(payload));
}

}  // namespace taliro
