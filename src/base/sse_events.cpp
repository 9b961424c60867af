#include "base/sse_events.hpp"

namespace taliro {

std::optional<std::string> SseEvents::next() {
    // Lines may end with CR LF, LF or CR; a blank line ends the event.
    for (std::size_t at = 0; at < m_pending.size(); ++at) {
        std::size_t blank = 0;
        for (const std::string_view end : {"\r\n\r\n", "\n\n", "\r\r"})
            if (std::string_view(m_pending).substr(at).starts_with(end)) {
                blank = end.size();
                break;
            }
        if (blank == 0) continue;
        std::string event = m_pending.substr(0, at + blank);
        m_pending.erase(0, at + blank);
        return event;
    }
    return std::nullopt;
}

}  // namespace taliro
