#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/wire.hpp"
#include "modules/calls/stream_rules.hpp"
#include "platform/stream_watch.hpp"

namespace taliro::calls {

// What the user chose under Settings.
struct CallDetectionSettings {
    bool offer_on_call = true;  // offer to record when a call starts
    bool any_application =
        false;  // count a recording stream of any application, not only calls apps
    std::vector<std::string> ignored;  // application keys the user said "Not this app" to
};

// What the tracker tells the user about.
enum class CallNoticeKind : std::uint8_t {
    Offer,      // an application's call started: offer to record it
    Withdrawn,  // the offer's call ended before it was answered
    Ended,      // the call a recording was started for ended: offer to stop
};

struct CallNotice {
    CallNoticeKind kind = CallNoticeKind::Offer;
    StreamOwner owner;
    // The output the application plays to when that is not the default one, which a recording of
    // its call then takes the other side from; empty otherwise.
    std::string output;
    std::string output_label;  // that output as people know it
};

// Decides from other applications' streams when a call starts and ends. It keeps no clock of its
// own: every call says what time it is, and next_deadline() says when the answer could change
// without a stream changing, so that the caller wakes only then. Not thread-safe.
class CallTracker {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CallTracker(CallDetectionSettings settings = {});

    void set_settings(CallDetectionSettings settings);
    // A stream appeared or changed.
    void stream_seen(Clock::time_point now, const AudioStream& stream);
    // A stream ended.
    void stream_gone(Clock::time_point now, StreamDirection direction, std::uint32_t index);
    // The server went away: all its streams went with it.
    void all_streams_gone(Clock::time_point now);
    // Whether this application records. While it does, no offer is made, but the streams are
    // still followed, so that the end of a call is seen.
    void set_recording(bool recording);
    // The user answered the application's offer: dismissed (or "Not this app"), or accepted,
    // which started a recording whose call's end is watched.
    void offer_dismissed(const std::string& key);
    void offer_accepted(const std::string& key);

    // What became due by now.
    std::vector<CallNotice> advance(Clock::time_point now);
    // When advance() could next have something to say although no stream changes.
    std::optional<Clock::time_point> next_deadline() const;

  private:
    struct Recording {
        std::optional<Clock::time_point> sounding_since;  // unset while paused
        StreamKind kind = StreamKind::Never;
    };
    // An output one of its playing streams plays to.
    struct Output {
        std::string name;
        std::string label;
        bool is_default = false;
    };
    // One application's streams and where its call stands.
    struct Application {
        StreamOwner owner;
        std::map<std::uint32_t, Recording> recordings;  // its streams that may count, paused or not
        std::map<std::uint32_t, Output> playbacks;      // its playing streams and their outputs
        bool call_handled = false;  // this call had its offer or passed without one
        bool offer_open = false;
        bool watching_end = false;  // a recording the offer started follows this call
        std::optional<Clock::time_point> quiet_since;  // its counted streams went then
    };

    bool counts(const Application& application, Clock::time_point now) const;
    // Where the application's call plays when that is not the default output.
    static std::optional<Output> other_output(const Application& application);
    bool may_offer(const Application& application, Clock::time_point now) const;
    void forget(std::uint32_t index, StreamDirection direction, Clock::time_point now);
    void tidy(Clock::time_point now);

    CallDetectionSettings m_settings;
    bool m_recording = false;
    std::map<std::string, Application> m_applications;
    std::map<std::string, Clock::time_point> m_last_offer;
};

}  // namespace taliro::calls
