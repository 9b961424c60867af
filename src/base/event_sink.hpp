#pragma once

#include <string_view>

#include "base/json.hpp"

namespace taliro {

// Where the core's named events go: the page in the window, or a transport's output.
// Emitting never fails from the caller's point of view; a sink that cannot deliver drops the event.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // May be called from any thread.
    virtual void emit(std::string_view event, const Value& payload) = 0;
};

}  // namespace taliro
