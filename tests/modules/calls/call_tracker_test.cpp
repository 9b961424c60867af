/*
 * Drives a CallTracker with a fake clock and checks which notices it gives, at which second and
 * for which application. Small builders make streams and timed steps; run applies the steps to a
 * fresh tracker and collects what advance returns as text. The large table covers offers,
 * withdrawals, cooldowns and ends of calls this way, while the last two tests call the tracker
 * directly for a lost sound server and for the output a call plays to. No test sleeps or reads the
 * real time.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "modules/calls/call_tracker.hpp"

namespace taliro::calls {
namespace {

using Clock = CallTracker::Clock;

// The binary is added with emplace, which keeps a value already in extra, so a caller that passes
// its own application.process.binary wins over the argument.
AudioStream recording(std::uint32_t index, const std::string& binary,
                      std::map<std::string, std::string> extra = {}) {
    extra.emplace("application.process.binary", binary);
    return {.index = index, .direction = StreamDirection::Recording, .properties = extra};
}

AudioStream playback(std::uint32_t index, const std::string& binary,
                     const std::string& device = "speakers") {
    return {.index = index,
            .direction = StreamDirection::Playback,
            .device = device,
            .properties = {{"application.process.binary", binary}}};
}

// Takes the stream by value, so a shared constant such as zoom stays unchanged and one case's
// variation cannot leak into the next.
AudioStream with(AudioStream stream, auto change) {
    change(stream);
    return stream;
}

AudioStream corked(AudioStream stream) {
    return with(std::move(stream), [](AudioStream& s) { s.corked = true; });
}

// One thing that happens at a whole second of the fake clock.
struct Step {
    enum class Action { Seen, Gone, Dismiss, Accept, RecordingStarts, RecordingStops };
    // Steps must be listed in ascending order of this second: run only looks at the next one and
    // takes the last one's second as the end of the story.
    int at = 0;
    Action action = Action::Seen;
    // A Seen step hands over the whole stream, a Gone step only its direction and index. That is
    // why gone(12, zoom) can end the linphone stream in the table: both are recordings with index
    // 1.
    AudioStream stream;
    std::string key;  // the application answered, for Dismiss and Accept
};

Step seen(int at, AudioStream stream) {
    return {.at = at, .stream = std::move(stream)};
}
Step gone(int at, AudioStream stream) {
    return {.at = at, .action = Step::Action::Gone, .stream = std::move(stream)};
}
Step answer(int at, Step::Action action, std::string key) {
    return {.at = at, .action = action, .key = std::move(key)};
}
Step recording_starts(int at) {
    return {.at = at, .action = Step::Action::RecordingStarts};
}
Step recording_stops(int at) {
    return {.at = at, .action = Step::Action::RecordingStops};
}

void apply(CallTracker& tracker, Clock::time_point now, const Step& step) {
    switch (step.action) {
        case Step::Action::Seen:
            tracker.stream_seen(now, step.stream);
            break;
        case Step::Action::Gone:
            tracker.stream_gone(now, step.stream.direction, step.stream.index);
            break;
        case Step::Action::Dismiss:
            tracker.offer_dismissed(step.key);
            break;
        case Step::Action::Accept:
            // Accepting stands for the recording that the offer starts, so both calls are made,
            // the answer first. A recording that starts while an offer is still unanswered
            // withdraws it, as the case with recording_starts(15) expects.
            tracker.offer_accepted(step.key);
            tracker.set_recording(true);
            break;
        case Step::Action::RecordingStarts:
            tracker.set_recording(true);
            break;
        case Step::Action::RecordingStops:
            tracker.set_recording(false);
            break;
    }
}

std::string_view kind_word(CallNoticeKind kind) {
    switch (kind) {
        case CallNoticeKind::Offer:
            return "offer";
        case CallNoticeKind::Withdrawn:
            return "withdrawn";
        case CallNoticeKind::Ended:
            return "ended";
    }
    return "?";
}

// Runs the steps the way the watcher drives the tracker: it wakes at each change and at each
// deadline the tracker names, and at no other time, so a deadline it fails to name is a missed
// offer. Answers each notice as "SECOND KIND LABEL".
std::vector<std::string> run(const CallDetectionSettings& settings, std::vector<Step> steps) {
    CallTracker tracker(settings);
    const Clock::time_point start{};
    const auto seconds_since_start = [&](Clock::time_point when) {
        return std::chrono::duration_cast<std::chrono::seconds>(when - start).count();
    };
    // Long enough after the last step for any cooldown or end of call to show.
    const long horizon = (steps.empty() ? 0 : steps.back().at) + 20 * 60;
    std::vector<std::string> notices;
    std::size_t next_step = 0;
    for (int wake_ups = 0; wake_ups < 1000; ++wake_ups) {
        // With neither a step left nor a deadline, now keeps this largest value, which lies beyond
        // the horizon and ends the run.
        long now = std::numeric_limits<long>::max();
        if (next_step < steps.size()) now = steps[next_step].at;
        // Asked for anew before each wake-up, since the steps just applied may have moved or
        // removed the deadline. With zoom seen at 0 and gone at 25, the loop wakes at 0 for the
        // step, at 10 for the deadline, where the offer comes, and at 25 for the withdrawal.
        if (const auto deadline = tracker.next_deadline())
            now = std::min(now, static_cast<long>(seconds_since_start(*deadline)));
        // With a last step at 100 the horizon is 1300, so an offer wrongly repeated after the
        // 10-minute cooldown would still be collected.
        if (now > horizon) return notices;
        const Clock::time_point when = start + std::chrono::seconds(now);
        // Everything that happens in one second is applied before advance is called once, so the
        // tracker judges the combined state, and a step falling on a deadline counts before the
        // notices of that second are formed.
        while (next_step < steps.size() && steps[next_step].at == now)
            apply(tracker, when, steps[next_step++]);
        for (const CallNotice& notice : tracker.advance(when))
            notices.push_back(
                fmt::format("{} {} {}", now, kind_word(notice.kind), notice.owner.label));
    }
    // The limit on wake-ups turns a deadline that does not move on into a failure instead of an
    // endless loop. The failure is not fatal, so the notices gathered so far still show in the
    // caller's comparison.
    ADD_FAILURE() << "the tracker named the same deadline again and again";
    return notices;
}

using A = Step::Action;

TEST(CallTrackerTest, OffersACallOnlyWhenAnotherApplicationReallyHoldsOne) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> notices;
        CallDetectionSettings settings = {};
    };
    const auto zoom = recording(1, "zoom");
    const auto teams = recording(2, "teams");
    const auto firefox = recording(3, "firefox");
    const auto firefox_plays = playback(4, "firefox");
    const auto messenger = recording(5, "signal-desktop");
    // Wakes the tracker without changing anything that matters to a call.
    const auto notification_sound = playback(6, "gnome-shell");
    // The delays can be read from the numbers. A calls app is offered after 10 s of uninterrupted
    // sound: uncorked at 100, corked at 105 and uncorked at 200 gives 210, not 205. A browser
    // needs 30 s and playback of its own at that moment: playback from 5 gives 30, playback from
    // 45 gives 45 at once, and playback that ended at 20 gives nothing. After an offer at 10 the
    // cooldown covers the calls starting at 100 and 550, and the one starting at 700 gets its
    // offer at 710.
    const std::vector<Case> cases = {
        {"a blip of 3 s from a calls app", {seen(0, zoom), gone(3, zoom)}, {}},
        {"a calls app after 9 s", {seen(0, zoom), gone(9, zoom)}, {}},
        {"a calls app after 10 s, withdrawn when its call ends unanswered",
         {seen(0, zoom), gone(25, zoom)},
         {"10 offer zoom", "25 withdrawn zoom"}},
        {"a phone stream of an application not known for calls",
         {seen(0, recording(1, "linphone", {{"media.role", "phone"}})), gone(12, zoom)},
         {"10 offer linphone", "12 withdrawn linphone"}},
        {"a notification sound, even from a calls app",
         {seen(0, playback(7, "slack")), gone(2, playback(7, "slack")),
          seen(5, with(playback(8, "gnome-shell"),
                       [](AudioStream& s) { s.properties["media.role"] = "event"; })),
          gone(6, playback(8, "gnome-shell"))},
         {}},
        {"a messaging app's voice note", {seen(0, messenger), gone(40, messenger)}, {}},
        {"any application when the user asks for it",
         {seen(0, messenger), gone(40, messenger)},
         {"10 offer signal-desktop", "40 withdrawn signal-desktop"},
         {.any_application = true}},
        {"an idle stream opened at launch", {seen(0, corked(zoom)), gone(300, zoom)}, {}},
        {"an idle stream counts from when it starts to carry sound",
         {seen(0, corked(zoom)), seen(100, zoom), seen(105, corked(zoom)), seen(200, zoom),
          gone(300, zoom)},
         {"210 offer zoom", "300 withdrawn zoom"}},
        {"this application itself",
         {seen(0, with(recording(1, "taliro-companion"),
                       [](AudioStream& s) { s.from_this_application = true; })),
          seen(0, with(zoom,
                       [](AudioStream& s) {
                           // Index 9 keeps this stream apart from the companion's, which has index
                           // 1. The gone step ends only index 1, so this one stays open until the
                           // run returns and still must not lead to an offer.
                           s.index = 9;
                           s.from_this_application = true;
                       })),
          gone(60, zoom)},
         {}},
        {"a stream on a monitor",
         {seen(0, with(zoom, [](AudioStream& s) { s.records_monitor = true; })), gone(60, zoom)},
         {}},
        {"peak meters",
         {seen(0, with(recording(1, "zoom"), [](AudioStream& s) { s.resample_method = "peaks"; })),
          seen(0, recording(2, "discord", {{"stream.monitor", "true"}})),
          seen(0, recording(3, "skype", {{"resample.peaks", "1"}})), gone(60, zoom)},
         {}},
        {"a volume control",
         {seen(0, recording(1, "pavucontrol", {{"application.id", "org.PulseAudio.pavucontrol"}})),
          seen(0, recording(2, "zoom", {{"application.id", "org.gnome.VolumeControl"}}))},
         {}},
        {"a browser without playback",
         {seen(0, firefox), seen(60, notification_sound), gone(120, firefox)},
         {}},
        {"a browser with playback",
         {seen(0, firefox), seen(5, firefox_plays), gone(100, firefox)},
         {"30 offer firefox", "100 withdrawn firefox"}},
        {"a browser whose playback starts late",
         {seen(0, firefox), seen(45, firefox_plays), gone(100, firefox)},
         {"45 offer firefox", "100 withdrawn firefox"}},
        {"a browser that played only before 30 s",
         {seen(0, firefox), seen(5, firefox_plays), gone(20, firefox_plays),
          seen(60, notification_sound), gone(100, firefox)},
         {}},
        {"a browser with playback of another application",
         {seen(0, firefox), seen(5, playback(4, "rhythmbox")), gone(100, firefox)},
         {}},
        {"a second application joining while another holds the microphone",
         {seen(0, zoom), answer(12, A::Dismiss, "zoom"), seen(30, teams), gone(90, teams),
          gone(95, zoom)},
         {"10 offer zoom", "40 offer teams", "90 withdrawn teams"}},
        {"a calls app joining a voice note that holds the microphone",
         {seen(0, messenger), seen(20, zoom), gone(40, zoom), gone(60, messenger)},
         {"30 offer zoom", "40 withdrawn zoom"}},
        {"an ignored app", {seen(0, zoom), gone(60, zoom)}, {}, {.ignored = {"zoom"}}},
        {"offers turned off", {seen(0, zoom), gone(60, zoom)}, {}, {.offer_on_call = false}},
        {"one offer per call, however long it lasts and however often it pauses",
         {seen(0, zoom), answer(11, A::Dismiss, "zoom"), seen(12, corked(zoom)), seen(13, zoom),
          seen(1200, corked(zoom)), seen(1300, zoom), gone(3000, zoom)},
         {"10 offer zoom"}},
        {"at most one offer in 10 minutes",
         {seen(0, zoom), answer(11, A::Dismiss, "zoom"), gone(20, zoom), seen(100, zoom),
          gone(200, zoom), seen(550, zoom), gone(600, zoom), seen(700, zoom), gone(800, zoom)},
         {"10 offer zoom", "710 offer zoom", "800 withdrawn zoom"}},
        {"a new call of an application that kept playing in between",
         {seen(0, zoom), seen(0, playback(4, "zoom")), answer(11, A::Dismiss, "zoom"),
          gone(20, zoom), seen(700, zoom), gone(800, zoom)},
         {"10 offer zoom", "710 offer zoom", "800 withdrawn zoom"}},
        {"none while this application records, nor later in that call",
         {recording_starts(0), seen(0, zoom), recording_stops(30), gone(100, zoom)},
         {}},
        {"an open offer goes when this application starts recording",
         {seen(0, zoom), recording_starts(15), gone(100, zoom)},
         {"10 offer zoom", "15 withdrawn zoom"}},
        {"the end of a call the offer's recording follows",
         {seen(0, zoom), answer(12, A::Accept, "zoom"), gone(100, zoom)},
         {"10 offer zoom", "160 ended zoom"}},
        {"a call that comes back within a minute has not ended",
         {seen(0, zoom), answer(12, A::Accept, "zoom"), gone(100, zoom), seen(130, zoom),
          gone(200, zoom)},
         {"10 offer zoom", "260 ended zoom"}},
        {"no end once the recording stopped",
         {seen(0, zoom), answer(12, A::Accept, "zoom"), recording_stops(50), gone(100, zoom)},
         {"10 offer zoom"}},
        {"a dismissed call's end is not offered",
         {seen(0, zoom), answer(12, A::Dismiss, "zoom"), recording_starts(20), gone(100, zoom)},
         {"10 offer zoom"}},
    };
    // An end is told 60 s after the recording stream of an accepted call goes: gone at 100 gives
    // 160, but a stream back at 130 cancels that, and going again at 200 gives 260. Notices are
    // compared as a whole list, so an extra one, a missing one or one at the wrong second fails
    // the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.settings, c.steps), c.notices);
    }
}

// Losing the server has to clear the waiting time along with the streams. Zoom, seen at 0, would
// be due at 10, but after all_streams_gone at 5 there is neither a notice nor a deadline.
TEST(CallTrackerTest, AServerThatWentAwayTookItsStreamsAlong) {
    CallTracker tracker;
    const Clock::time_point start{};
    tracker.stream_seen(start, recording(1, "zoom"));
    tracker.all_streams_gone(start + std::chrono::seconds(5));
    EXPECT_TRUE(tracker.advance(start + std::chrono::seconds(5)).empty());
    EXPECT_EQ(tracker.next_deadline(), std::nullopt);
    // The same number after the restart is a new stream, counted from when it appeared.
    tracker.stream_seen(start + std::chrono::seconds(8), recording(1, "zoom"));
    // 8 + 10 = 18; a count carried over from the first stream would give 10.
    EXPECT_EQ(tracker.next_deadline(), start + std::chrono::seconds(18));
}

TEST(CallTrackerTest, NamesTheOutputTheCallPlaysToWhenItIsNotTheDefaultOne) {
    const auto on = [](std::uint32_t index, const char* device, bool is_default) {
        return with(playback(index, "zoom", device), [&](AudioStream& stream) {
            stream.device_label = std::string("The ") + device;
            stream.on_default_device = is_default;
        });
    };
    const struct {
        const char* name;
        std::vector<AudioStream> playbacks;
        const char* output;
        const char* label;
    } cases[] = {
        {"another output", {on(2, "headset", false)}, "headset", "The headset"},
        {"the default output", {on(2, "speakers", true)}, "", ""},
        // What reaches the default output is recorded there already.
        {"both", {on(2, "headset", false), on(3, "speakers", true)}, "", ""},
        {"nowhere", {}, "", ""},
        {"an output the server did not name", {on(2, "", false)}, "", ""},
    };
    for (const auto& c : cases) {
        CallTracker tracker;
        const Clock::time_point start{};
        tracker.stream_seen(start, recording(1, "zoom"));
        for (const AudioStream& stream : c.playbacks) tracker.stream_seen(start, stream);
        const auto notices = tracker.advance(start + std::chrono::seconds(10));
        // notices[0] is read next, so a wrong count has to leave the test here, even though the
        // remaining cases are then not run.
        ASSERT_EQ(notices.size(), 1U) << c.name;
        EXPECT_EQ(notices[0].output, c.output) << c.name;
        // In the case without a device name the stream does carry a label, "The " with nothing
        // after it, yet both fields are expected empty: a label is not passed on without a name to
        // go with it.
        EXPECT_EQ(notices[0].output_label, c.label) << c.name;
    }
}

}  // namespace
}  // namespace taliro::calls
