#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace taliro::cloud_local {

// One server-sent event: "data: " and the JSON text, ended by a blank line.
std::string sse_event(const nlohmann::json& data);
inline constexpr std::string_view kSseDone = "data: [DONE]\n\n";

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

// The characters of answer an event of a streamed chat carries: the content and reasoning of
// each choice's delta. Comments, the end marker and anything unreadable carry none.
std::size_t answer_characters_of_event(std::string_view event);

}  // namespace taliro::cloud_local
