#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace taliro {

// Cuts a stream of server-sent events, arriving in pieces of any size, into whole events.
class SseEvents {
  public:
    void add(std::string_view bytes) { m_pending.append(bytes); }
    // The next whole event with its blank line, when one has arrived.
    std::optional<std::string> next();
    // What is left once the stream has ended: an event without its blank line, or nothing.
    std::string rest() { return std::exchange(m_pending, {}); }

  private:
    std::string m_pending;
};

}  // namespace taliro
