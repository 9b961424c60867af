#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modules/calls/call_watcher.hpp"

namespace taliro::calls {

// The running application's call watcher, started once the application runs, and what the page
// told it before and since: the settings, and whether the application records. Safe to call from
// any thread.
class CallDetection {
  public:
    // Starts watching, once; later calls change nothing.
    void start(CallWatcher::NoticeHandler on_notice);

    void apply_settings(CallDetectionSettings settings);
    void set_recording(bool recording);
    void offer_dismissed(const std::string& key);
    void offer_accepted(const std::string& key);
    // Why calls are not noticed here, or nullopt while they are.
    std::optional<std::string> unavailable_reason() const;

  private:
    mutable std::mutex m_mutex;
    CallDetectionSettings m_settings;
    bool m_recording = false;
    std::unique_ptr<CallWatcher> m_watcher;
};

}  // namespace taliro::calls
