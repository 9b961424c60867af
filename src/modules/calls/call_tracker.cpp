/*
 * Groups streams by the application that owns them and treats a call as the span in which an
 * application has at least one recording stream that may count. Stream events change only the
 * stored state; advance() then compares it with the given time, makes the notices and drops
 * entries nothing needs. The caller therefore runs advance() after a change and again at
 * next_deadline(). Within a call, call_handled spends its one chance of an offer, offer_open waits
 * for the answer, and watching_end with quiet_since times the end.
 */
#include "modules/calls/call_tracker.hpp"

#include <algorithm>
#include <utility>

namespace taliro::calls {

CallTracker::CallTracker(CallDetectionSettings settings) : m_settings(std::move(settings)) {}

void CallTracker::set_settings(CallDetectionSettings settings) {
    m_settings = std::move(settings);
}

void CallTracker::stream_seen(Clock::time_point now, const AudioStream& stream) {
    const auto owner = stream_owner(stream);
    const StreamKind kind = stream_kind(stream);
    const bool recording = stream.direction == StreamDirection::Recording;
    // A paused playback plays nothing; a paused recording still holds its call open, but only
    // the time it carries sound counts.
    if (!owner || (recording && kind == StreamKind::Never) || (!recording && stream.corked)) {
        // The stream may have counted before this change, so it is removed and not just skipped;
        // losing the last recording this way ends the call.
        forget(stream.index, stream.direction, now);
        return;
    }
    Application& application = m_applications[owner->key];
    application.owner = *owner;
    if (!recording) {
        application.playbacks[stream.index] = {.name = stream.device,
                                               .label = stream.device_label,
                                               .is_default = stream.on_default_device};
        return;
    }
    // Only a stream new to this application gets here. A known one keeps its kind and its start
    // time, so repeated change events do not restart the wait.
    if (!application.recordings.contains(stream.index)) {
        // Streams a previous owner held under this number end first.
        forget(stream.index, stream.direction, now);
        application.recordings[stream.index] = {.kind = kind};
        // A new recording soon after the last one ended continues the call being watched: clearing
        // this cancels the pending Ended notice.
        application.quiet_since.reset();
    }
    // The time starts over after a pause. A calls app that sounds from 0 s, pauses at 6 s and
    // resumes at 20 s counts at 30 s, not at 10 s.
    auto& since = application.recordings[stream.index].sounding_since;
    if (stream.corked)
        since.reset();
    else if (!since)
        since = now;
}

void CallTracker::stream_gone(Clock::time_point now, StreamDirection direction,
                              std::uint32_t index) {
    forget(index, direction, now);
}

void CallTracker::all_streams_gone(Clock::time_point now) {
    for (auto& [key, application] : m_applications) {
        application.playbacks.clear();
        // An application already without recordings keeps its earlier quiet_since, so losing the
        // server does not put off the end of its call.
        if (application.recordings.empty()) continue;
        application.recordings.clear();
        application.quiet_since = now;
        application.call_handled = false;
    }
}

void CallTracker::set_recording(bool recording) {
    m_recording = recording;
    // Only a recording the offer started follows its call; it ends with that recording.
    if (!recording)
        for (auto& [key, application] : m_applications) application.watching_end = false;
}

// An answer for an application that is no longer kept is ignored. The call stays handled, so it
// gets no second offer.
void CallTracker::offer_dismissed(const std::string& key) {
    const auto found = m_applications.find(key);
    if (found != m_applications.end()) found->second.offer_open = false;
}

void CallTracker::offer_accepted(const std::string& key) {
    // Closing the offer here keeps advance() from withdrawing it once the recording it started is
    // reported. A set_recording(false) that arrives after this call stops watching for the end.
    const auto found = m_applications.find(key);
    if (found == m_applications.end()) return;
    found->second.offer_open = false;
    found->second.watching_end = true;
}

// The steps run in this order for each application: withdraw, offer, end. An offer is thus
// withdrawn before a new one for the same application could be made, and tidy() runs last, when
// the flags it looks at are settled.
std::vector<CallNotice> CallTracker::advance(Clock::time_point now) {
    std::vector<CallNotice> notices;
    // Not a structured binding: clang 14 lets no lambda capture one.
    for (auto& entry : m_applications) {
        const std::string& key = entry.first;
        Application& application = entry.second;
        // Empty names stand for the default output or for no known one.
        const auto output = other_output(application).value_or(Output());
        const auto notice = [&](CallNoticeKind kind) {
            notices.push_back({.kind = kind,
                               .owner = application.owner,
                               .output = output.name,
                               .output_label = output.label});
        };
        // Starting a recording by other means also withdraws an open offer, not only the end of
        // the call.
        if (application.offer_open && (application.recordings.empty() || m_recording)) {
            application.offer_open = false;
            notice(CallNoticeKind::Withdrawn);
        }
        if (!application.call_handled && counts(application, now)) {
            // A call passes with one chance of an offer: taken now, or not at all.
            application.call_handled = true;
            // The call is marked as handled even when this refuses, so ending a recording or
            // changing a setting in the middle of a call brings no late offer.
            if (may_offer(application, now)) {
                application.offer_open = true;
                // Only an offer really made starts the cooldown; a call passed over leaves the
                // time as it was.
                m_last_offer[key] = now;
                notice(CallNoticeKind::Offer);
            }
        }
        if (application.watching_end && application.quiet_since &&
            now - *application.quiet_since >= kCallEndQuiet) {
            application.watching_end = false;
            notice(CallNoticeKind::Ended);
        }
    }
    tidy(now);
    return notices;
}

// Takes the earliest of the times at which a recording would count or a watched call would have
// been quiet long enough. After advance(now) what remains lies later than now, because a call that
// counts is handled and an end that is due is no longer watched; a caller sleeping until this time
// therefore does not spin.
std::optional<CallTracker::Clock::time_point> CallTracker::next_deadline() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point when) {
        if (!next || when < *next) next = when;
    };
    for (const auto& [key, application] : m_applications) {
        if (!application.call_handled) {
            for (const auto& [index, recording] : application.recordings) {
                const auto wait = time_to_count(recording.kind, m_settings.any_application);
                // A browser without playback counts when it starts playing, which is a change.
                if (!wait || !recording.sounding_since ||
                    (recording.kind == StreamKind::Browser && application.playbacks.empty()))
                    continue;
                consider(*recording.sounding_since + *wait);
            }
        }
        if (application.watching_end && application.quiet_since)
            consider(*application.quiet_since + kCallEndQuiet);
    }
    return next;
}

// One recording that has sounded for its full wait is enough, the exact moment included: with a
// wait of 10 s, a stream sounding since 5 s counts at 15 s. Times of separate streams are not
// added up.
bool CallTracker::counts(const Application& application, Clock::time_point now) const {
    return std::ranges::any_of(application.recordings, [&](const auto& entry) {
        const Recording& recording = entry.second;
        const auto wait = time_to_count(recording.kind, m_settings.any_application);
        if (!wait || !recording.sounding_since || now - *recording.sounding_since < *wait)
            return false;
        return recording.kind != StreamKind::Browser || !application.playbacks.empty();
    });
}

std::optional<CallTracker::Output> CallTracker::other_output(const Application& application) {
    // Sound that reaches the default output is recorded there already.
    const auto plays_to_default = [](const auto& entry) { return entry.second.is_default; };
    if (std::ranges::any_of(application.playbacks, plays_to_default)) return std::nullopt;
    // With several outputs, the playing stream with the lowest index that has a named output
    // decides, since the map is ordered by index.
    for (const auto& entry : application.playbacks)
        if (!entry.second.name.empty()) return entry.second;
    return std::nullopt;
}

bool CallTracker::may_offer(const Application& application, Clock::time_point now) const {
    if (m_recording || !m_settings.offer_on_call) return false;
    if (std::ranges::find(m_settings.ignored, application.owner.key) != m_settings.ignored.end())
        return false;
    // The cooldown is kept per application key, so an offer for one application does not hold back
    // another's.
    const auto last = m_last_offer.find(application.owner.key);
    return last == m_last_offer.end() || now - last->second >= kOfferCooldown;
}

// Looks through all applications because the caller knows only the stream's number, not who held
// it. A recording's removal ends a call only where it was really held and was the last one;
// playbacks come and go without touching the call.
void CallTracker::forget(std::uint32_t index, StreamDirection direction, Clock::time_point now) {
    for (auto& [key, application] : m_applications) {
        if (direction == StreamDirection::Playback) {
            application.playbacks.erase(index);
            continue;
        }
        if (application.recordings.erase(index) == 0 || !application.recordings.empty()) continue;
        // The application's last stream that could count ended: so did its call.
        application.quiet_since = now;
        application.call_handled = false;
    }
}

void CallTracker::tidy(Clock::time_point now) {
    // Erasing loses no handled mark, since that is already reset when the last recording goes. An
    // open offer or a watched end keeps the entry until advance() has given its notice.
    std::erase_if(m_applications, [](const auto& entry) {
        const Application& application = entry.second;
        return application.recordings.empty() && application.playbacks.empty() &&
               !application.offer_open && !application.watching_end;
    });
    // Offer times live outside the applications so that the cooldown outlasts an application's
    // streams; past the cooldown they no longer change an answer.
    std::erase_if(m_last_offer,
                  [now](const auto& entry) { return now - entry.second >= kOfferCooldown; });
}

}  // namespace taliro::calls
