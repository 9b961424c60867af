/*
 * Serializes the payload on the emitting thread; the bridge is looked up only when the posted
 * closure runs, so the sink must outlive it.
 */
#include "app/window/page_event_sink.hpp"

#include <string>

#include "app/window/bridge.hpp"
#include "app/window/ui_thread.hpp"

namespace taliro::window {

void PageEventSink::emit(std::string_view event, const OrderedJson& payload) {
    post_to_ui([this, event = std::string(event), payload = to_json_text(payload)] {
        if (m_bridge != nullptr) m_bridge->deliver_event(event, payload);
    });
}

}  // namespace taliro::window
