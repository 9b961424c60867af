#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "modules/transcription/live_track_transcriber.hpp"
#include "support/audio.hpp"
#include "support/error_printer.hpp"
#include "support/made_up_track.hpp"
#include "support/multipart.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"
#include "support/wait_until.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Piece;
using testing::RecordingEventSink;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;

constexpr const char* kTranscriptionsPath = "/v1/audio/transcriptions";
// The segment starts at 1 second rather than 0, so a merged time shows both the service's own time
// and the segment's place in the track.
const StandInAnswer kHeard{
    .body = R"({"text":"heard","segments":[{"start":1,"end":2,"text":"heard"}]})"};
// The three refusals are handled differently: a 500 uses up one of a segment's tries, a 402 makes
// sending wait until the service accepts audio again, and an unsupported_language code makes it
// wait until resume_with brings another language.
const StandInAnswer kBroken{.status = 500, .body = R"({"error":{"message":"broken"}})"};
const StandInAnswer kNoCredit{.status = 402,
                              .body = R"({"error":{"message":"Insufficient credit","code":402}})"};
const StandInAnswer kNoDutch{
    .status = 400, .body = R"({"error":{"message":"Only English","code":"unsupported_language"}})"};

// Two pauses that close two segments while recording, then a tail that closes at Stop.
const std::vector<Piece> kTalk = {{Piece::Noise, 16},
                                  {Piece::Silence, 0.5},
                                  {Piece::Noise, 16},
                                  {Piece::Silence, 0.5},
                                  {Piece::Noise, 18}};

struct Live {
    TempDir dir;
    StandInCloud cloud;
    RecordingEventSink events;
    fs::path track = dir / "taliro_companion_talk.wav";
    std::unique_ptr<LiveTrackTranscriber> live;

    // Sends to the stand-in, or to `endpoint` when given.
    explicit Live(std::vector<StandInAnswer> answers, std::string endpoint = "") {
        // The route has to be in place before the transcriber can upload. Once the list is used up
        // its last answer is repeated: a single kHeard serves all three segments.
        cloud.route("POST", kTranscriptionsPath, std::move(answers));
        if (endpoint.empty()) endpoint = cloud.base_url() + "/v1";
        live = std::make_unique<LiveTrackTranscriber>(
            events, testing::app_dir(), dir.path(), track, 1'700'000'000'000,
            TranscriberSettings{.provider = "taliro-cloud",
                                .api_key = "sk-test",
                                .model = "transcribing",
                                .endpoint = endpoint,
                                .language = "nl"},
            LiveTrackOptions{.label = "microphone",
                             .poll_interval = 50ms,
                             .retry_delay = 100ms,
                             .credit_probe_interval = 100ms});
    }

    // Writes 16 + 0.5 + 16 + 0.5 + 18 = 51 seconds of sound to the track and returns its length in
    // frames, which the last segment's end_frame must equal.
    std::uint64_t record() {
        const fs::path source = dir / "source.wav";
        testing::make_track_source(source, kTalk);
        return testing::record_track(source, track);
    }

    // An empty state counts every event of that name. A payload without a state key reads as an
    // empty string, so it cannot match a named state.
    std::size_t count(std::string_view event, std::string_view state = "") const {
        std::size_t n = 0;
        for (const auto& [name, payload] : events.events())
            if (name == event && (state.empty() || payload.value("state", "") == state)) ++n;
        return n;
    }

    // Counts done events, not distinct segments. Do not wait for three before finish(): the third
    // segment closes only at Stop.
    bool wait_for_done(std::size_t segments) const {
        return testing::wait_until(
            [&] { return count("live-transcript-segment", "done") >= segments; }, 60s);
    }
};

TEST(LiveTrackTranscriberTest, SendsSegmentsAsTheyCloseAndAssemblesThemAtStop) {
    Live live({kHeard});
    const std::uint64_t frames = live.record();
    // Waiting before finish() is what proves that two segments were sent live; afterwards their
    // text could have come from the final pass.
    ASSERT_TRUE(live.wait_for_done(2)) << "no live text before Stop";

    const auto transcript = live.live->finish();
    ASSERT_TRUE(transcript) << transcript.error().display();
    const LiveSidecar sidecar = live.live->sidecar();
    ASSERT_EQ(sidecar.segments.size(), 3u);
    EXPECT_EQ(live.cloud.requests().size(), 3u) << "each segment is sent once";
    EXPECT_EQ(sidecar.segments.front().first_frame, 0u);
    EXPECT_EQ(sidecar.segments.back().end_frame, frames);
    for (std::size_t i = 1; i < sidecar.segments.size(); ++i)
        EXPECT_EQ(sidecar.segments[i].first_frame, sidecar.segments[i - 1].end_frame);
    // Each segment's text sits where the segment begins in the track.
    EXPECT_EQ(transcript->text, "heard\n\nheard\n\nheard");
    ASSERT_EQ(transcript->segments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(transcript->segments[i].start,
                         1 + static_cast<double>(sidecar.segments[i].first_frame) / 16000);

    struct stat info {};
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    ASSERT_EQ(::stat(live_sidecar_path(live.track).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No encoded segment is left behind.
    for (const auto& entry : fs::directory_iterator(live.dir.path()))
        EXPECT_EQ(entry.path().string().find("_chunk_"), std::string::npos) << entry.path();
}

TEST(LiveTrackTranscriberTest, FailuresAreTriedAgainAndNeverLoseASegment) {
    const struct {
        std::string_view name;
        std::vector<StandInAnswer> answers;
        bool finished;             // whether the first Stop gives the transcript
        std::size_t pause_events;  // "live-transcription-paused" while recording
    } cases[] = {
        {"a failed upload succeeds on its second try", {kBroken, kHeard}, true, 0},
        // Out of credit: sending waits, without counting tries, until the service takes audio
        // again.
        {"credit runs out and comes back",
         {kNoCredit, kNoCredit, kNoCredit, kNoCredit, kHeard},
         true,
         1},
        {"the service stays broken", {kBroken}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Live live(c.answers);
        live.record();
        // Each failed try is announced, so 2 closed segments with 3 tries each give 6 failed
        // events. Waiting for the sixth makes the request count after Stop exact.
        if (c.finished)
            ASSERT_TRUE(live.wait_for_done(2));
        else
            ASSERT_TRUE(testing::wait_until(
                [&] { return live.count("live-transcript-segment", "failed") >= 6; }, 60s));
        const auto transcript = live.live->finish();
        EXPECT_EQ(transcript.has_value(), c.finished);
        // The event marks the start of a pause, not each refusal: four 402 answers in a row still
        // give one.
        EXPECT_EQ(live.count("live-transcription-paused"), c.pause_events);
        EXPECT_EQ(live.live->sidecar().segments.size(), 3u);
        if (!c.finished) {
            // Three tries for each closed segment while recording, one more at Stop, which ends
            // at the first that still fails.
            EXPECT_EQ(live.cloud.requests().size(), 2u * 3 + 1);
            live.cloud.route("POST", kTranscriptionsPath, kHeard);
            const std::size_t before = live.cloud.requests().size();
            const auto again = live.live->finish();
            ASSERT_TRUE(again) << again.error().display();
            EXPECT_EQ(live.cloud.requests().size() - before, 3u) << "only what is missing is sent";
        }
    }
}

TEST(LiveTrackTranscriberTest, AServiceGoneMidRecordingCostsNoSegment) {
    // Nothing answers at the address: every upload fails to connect.
    Live live({kHeard}, std::string(testing::kNoCloud) + "/v1");
    live.record();
    ASSERT_TRUE(testing::wait_until(
        [&] { return live.count("live-transcript-segment", "failed") >= 6; }, 60s));
    const auto gone = live.live->finish();
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(live.count("live-transcription-paused"), 0u);
    EXPECT_EQ(live.live->sidecar().segments.size(), 3u);

    // The service is back: the next try sends every segment, none twice.
    live.live->resume_with(TranscriberSettings{.provider = "taliro-cloud",
                                               .api_key = "sk-test",
                                               .model = "transcribing",
                                               .endpoint = live.cloud.base_url() + "/v1",
                                               .language = "nl"});
    const auto back = live.live->finish();
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(live.cloud.requests().size(), 3u);
    EXPECT_EQ(back->text, "heard\n\nheard\n\nheard");
}

TEST(LiveTrackTranscriberTest, ALanguageRefusalPausesOnceAndAnotherLanguageResends) {
    Live live({kNoDutch});
    live.record();
    ASSERT_TRUE(
        testing::wait_until([&] { return live.count("live-transcription-paused") == 1; }, 60s));
    // Read before the new route and settings, or resent segments would be counted too. The route
    // in turn changes before resume_with, since a resumed upload would otherwise be refused again.
    const std::size_t refused = live.cloud.requests().size();
    live.cloud.route("POST", kTranscriptionsPath, kHeard);
    live.live->resume_with(TranscriberSettings{.provider = "taliro-cloud",
                                               .api_key = "sk-test",
                                               .model = "transcribing",
                                               .endpoint = live.cloud.base_url() + "/v1",
                                               .language = "en"});
    ASSERT_TRUE(live.wait_for_done(2));
    EXPECT_EQ(refused, 1u) << "a refused language is not asked again segment by segment";
    EXPECT_EQ(live.count("live-transcription-paused"), 1u);
    const auto transcript = live.live->finish();
    ASSERT_TRUE(transcript) << transcript.error().display();
    const auto parts = testing::form_parts(live.cloud.requests().back());
    // The language is the fourth form part, after file, model and response format.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[3].second, "en");
}

TEST(LiveTrackTranscriberTest, AnAbandonedTrackDropsTheAnswerThatComesAfter) {
    Live live({StandInAnswer{.body = kHeard.body, .held = true}});
    live.record();
    ASSERT_TRUE(testing::wait_until([&] { return live.cloud.requests().size() == 1; }, 60s));
    ASSERT_TRUE(fs::exists(live_sidecar_path(live.track)));

    live.live->abandon();
    EXPECT_FALSE(fs::exists(live_sidecar_path(live.track)));
    live.cloud.release_held();
    // ended() turns true once the held answer has been dealt with, so the checks below see its
    // final effect: no sidecar, no done event and no request for the second closed segment.
    ASSERT_TRUE(testing::wait_until([&] { return live.live->ended(); }, 60s));
    EXPECT_FALSE(fs::exists(live_sidecar_path(live.track))) << "the late answer wrote it again";
    EXPECT_EQ(live.count("live-transcript-segment", "done"), 0u);
    EXPECT_EQ(live.cloud.requests().size(), 1u);
}

}  // namespace
}  // namespace taliro
