/*
 * Keeps the latest settings and recording flag whether or not a watcher exists, so that start()
 * can hand them to the one it creates. One mutex guards all of it and stays held during calls into
 * the watcher. A notice can be handed on within such a call, so the handler must not call back
 * into this class on the same thread.
 */
#include "modules/calls/call_detection.hpp"

#include <utility>

namespace taliro::calls {

void CallDetection::start(CallWatcher::NoticeHandler on_notice) {
    std::lock_guard lock(m_mutex);
    if (m_watcher) return;
    m_watcher = std::make_unique<CallWatcher>(std::move(on_notice));
    m_watcher->apply_settings(m_settings);
    m_watcher->set_recording(m_recording);
}

void CallDetection::apply_settings(CallDetectionSettings settings) {
    std::lock_guard lock(m_mutex);
    m_settings = std::move(settings);
    if (m_watcher) m_watcher->apply_settings(m_settings);
}

void CallDetection::set_recording(bool recording) {
    std::lock_guard lock(m_mutex);
    m_recording = recording;
    if (m_watcher) m_watcher->set_recording(recording);
}

void CallDetection::offer_dismissed(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // Without a watcher no offer was made, so the answer is dropped.
    if (m_watcher) m_watcher->offer_dismissed(key);
}

void CallDetection::offer_accepted(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (m_watcher) m_watcher->offer_accepted(key);
}

std::optional<std::string> CallDetection::unavailable_reason() const {
    std::lock_guard lock(m_mutex);
    if (!m_watcher) return "Calls are noticed only while the application runs.";
    return m_watcher->unavailable_reason();
}

}  // namespace taliro::calls
