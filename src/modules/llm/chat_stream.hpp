#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/sse_events.hpp"

namespace taliro::llm {

// Reads a streamed chat-completions answer (server-sent events of "delta" chunks) as it arrives
// in pieces of any size.
class ChatStream {
  public:
    // What one piece of the stream added.
    struct Added {
        std::string content;    // the answer's text, for the reader to see
        bool any_text = false;  // content or reasoning arrived: the model is still writing
    };
    Added add(std::string_view bytes);
    // The stream has ended: reads a last event that came without its blank line.
    Added close();

    // The end marker or a finish reason arrived.
    bool finished() const { return m_finished; }
    // The message of an error event the server sent in place of more text.
    const std::optional<std::string>& error() const { return m_error; }
    // The answer so far as a whole answer reads: a "<thinking>" block when the model sent its
    // reasoning, then the content.
    std::string text() const;
    bool empty() const { return m_content.empty() && m_reasoning.empty(); }

  private:
    void read_event(std::string_view event, Added& added);

    SseEvents m_events;
    std::string m_content;
    std::string m_reasoning;
    std::optional<std::string> m_error;
    bool m_finished = false;
};

}  // namespace taliro::llm
