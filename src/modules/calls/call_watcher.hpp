#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "modules/calls/call_tracker.hpp"
#include "platform/stream_watch.hpp"

namespace taliro::calls {

// Watches the sound server for other applications' calls and hands each notice of the tracker
// on as it falls due. Safe to call from any thread.
class CallWatcher final : private StreamWatchListener {
  public:
    // Receives each notice, on the watcher's threads and without its lock held.
    using NoticeHandler = std::function<void(const CallNotice&)>;
    // Starts the stream watch a factory makes, the platform's when none is given.
    using WatchFactory = std::function<std::unique_ptr<StreamWatch>(StreamWatchListener&)>;

    explicit CallWatcher(NoticeHandler on_notice, const WatchFactory& make_watch = {});
    CallWatcher(const CallWatcher&) = delete;
    CallWatcher& operator=(const CallWatcher&) = delete;
    ~CallWatcher() override;

    void apply_settings(CallDetectionSettings settings);
    void set_recording(bool recording);
    void offer_dismissed(const std::string& key);
    void offer_accepted(const std::string& key);
    // Why calls cannot be noticed here (no sound server answers), or nullopt while they can.
    std::optional<std::string> unavailable_reason() const;

  private:
    void server_found() override;
    void stream_seen(const AudioStream& stream) override;
    void stream_gone(StreamDirection direction, std::uint32_t index) override;
    void server_lost(const std::string& reason) override;

    // Changes the tracker under the lock, then hands on what fell due.
    void update(const std::function<void(CallTracker&, CallTracker::Clock::time_point)>& change);
    void wake_at_deadlines();

    NoticeHandler m_on_notice;
    // Taken before m_mutex, and held while notices are handed on.
    std::mutex m_delivery;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    CallTracker m_tracker;
    std::optional<std::string> m_unavailable;
    bool m_logged_unavailable = false;
    bool m_stopping = false;
    std::thread m_deadlines;
    // Last, so that it goes first: no listener call arrives once it is gone.
    std::unique_ptr<StreamWatch> m_watch;
};

}  // namespace taliro::calls
