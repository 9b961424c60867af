#include <gtest/gtest.h>

#include <fmt/format.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/live_sidecar_reader.hpp"
#include "support/audio.hpp"
#include "support/live_sidecar_faults.hpp"
#include "support/made_up_track.hpp"
#include "support/multipart.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Piece;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;
using testing::TestCore;

constexpr const char* kTranscriptions = "/v1/audio/transcriptions";
// Frame positions are divided by this to get seconds: frame 24000 lies at 1.5 s.
constexpr double kRate = 16000;
// The segment starts at 0.25 and not at 0, so an expected time shows both the position of the part
// and the offset within it.
const StandInAnswer kHeard{
    .body = R"({"text":"heard","segments":[{"start":0.25,"end":1,"text":"heard"}]})"};
const StandInAnswer kBroken{.status = 500, .body = R"({"error":{"message":"broken"}})"};

// Each upload's audio is measured to within a few milliseconds of its frames.
constexpr double kSecondsSlack = 0.02;

// A recording made by the core, stamped as its capture stamps it, in the core's directory.
struct Recorded {
    // Comes before `track`, whose initialiser asks the core for its directory; members are
    // initialised in the order they are declared.
    TestCore core;
    StandInCloud cloud;
    fs::path track = core.temp_dir() / "taliro_companion_talk.wav";
    std::uint64_t frames = 0;

    Recorded() {
        const fs::path source = core.temp_dir() / "source.wav";
        testing::make_track_source(source, {{Piece::Noise, 6}});
        frames = testing::record_track(source, track, {}, testing::kTrackStartedAtEpochMs);
        // Leaves the track alone in the directory, so that a test can compare the full list of
        // file names afterwards.
        fs::remove(source);
    }

    json transcribe_args() const {
        // The limit of 24 MB is far above a six-second track, so a split into several uploads
        // comes from the sidecar and not from the size.
        return {{"provider", "taliro-cloud"},
                {"model", "transcribing"},
                {"apiKey", "sk-test"},
                {"filePath", track.string()},
                {"maxFileSizeMb", 24},
                {"endpoint", cloud.base_url() + "/v1"},
                {"language", "en"}};
    }

    // The seconds of audio in each upload since the `from`th request, as ffmpeg measures them.
    std::vector<double> seconds_sent(std::size_t from = 0) const {
        std::vector<double> seconds;
        const auto requests = cloud.requests();
        // The uploads are written to a directory of their own, so that measuring them adds nothing
        // to the core's directory.
        TempDir scratch;
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto parts = testing::form_parts(requests[i]);
            if (parts.empty()) continue;
            const fs::path upload = scratch / fmt::format("upload{}.ogg", i);
            testing::write_bytes(upload, parts[0].second);
            const auto measured = probe_duration(testing::app_dir(), upload);
            EXPECT_TRUE(measured) << measured.error();
            // An upload that cannot be measured counts as 0 s, so the list keeps one entry for
            // each upload and the comparisons that follow still run.
            seconds.push_back(measured.value_or(0));
        }
        return seconds;
    }
};

TEST(TranscribeMissingTest, OnlyWhatTheSidecarLacksIsSentAndTheTextKeepsTheTrackTimeLine) {
    Recorded recorded;
    recorded.cloud.route("POST", kTranscriptions, kHeard);
    // This sidecar has a first segment with text, a second without, and ends before the recording
    // does.
    const LiveSidecar sound =
        testing::sound_sidecar(recorded.track.filename().string(), recorded.frames);
    ASSERT_TRUE(write_live_sidecar(recorded.track, sound));
    // The second segment runs from its first frame up to its end frame, and the tail starts
    // exactly there, so the two stretches neither overlap nor leave a gap.
    const std::uint64_t second_first = sound.segments[1].first_frame;
    const std::uint64_t tail_first = sound.segments[1].end_frame;

    const json transcript = recorded.core.ok("transcribe_audio", recorded.transcribe_args());

    // The closed segment without text, then what was recorded after it; never the text so far.
    const auto sent = recorded.seconds_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(sent[0], (tail_first - second_first) / kRate, kSecondsSlack);
    EXPECT_NEAR(sent[1], (recorded.frames - tail_first) / kRate, kSecondsSlack);
    // The stored text comes first and the two answers follow in recording order, joined by blank
    // lines.
    EXPECT_EQ(transcript["text"], "so far\n\nheard\n\nheard");
    ASSERT_EQ(transcript["segments"].size(), 3u);
    EXPECT_DOUBLE_EQ(transcript["segments"][0]["start"].get<double>(), 0.5);
    // The answer's own 0.25 is moved by the place of its stretch: a stretch beginning at frame
    // 32000 would start at 2 s and put the segment at 2.25 s.
    EXPECT_DOUBLE_EQ(transcript["segments"][1]["start"].get<double>(), 0.25 + second_first / kRate);
    EXPECT_DOUBLE_EQ(transcript["segments"][2]["start"].get<double>(), 0.25 + tail_first / kRate);

    // The sidecar now holds the whole text: a second Transcribe sends nothing and says the same.
    const auto kept = read_live_sidecar(recorded.track);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->segments.back().end_frame, recorded.frames);
    EXPECT_EQ(recorded.core.ok("transcribe_audio", recorded.transcribe_args()), transcript);
    // Still two, so the repeated call was answered without the service.
    EXPECT_EQ(recorded.cloud.requests().size(), 2u);
    // No encoded part is left behind.
    EXPECT_EQ(testing::file_names_in(recorded.core.temp_dir()),
              (std::vector<std::string>{"taliro_companion_talk.wav",
                                        "taliro_companion_talk.wav.live.json"}));
}

TEST(TranscribeMissingTest, AfterAFailureTheNextTranscribeSendsOnlyWhatIsStillMissing) {
    Recorded recorded;
    // The answers are used in order: the second segment gets its text and the tail meets the 500.
    recorded.cloud.route("POST", kTranscriptions, {kHeard, kBroken});
    const LiveSidecar sound =
        testing::sound_sidecar(recorded.track.filename().string(), recorded.frames);
    ASSERT_TRUE(write_live_sidecar(recorded.track, sound));

    EXPECT_EQ(recorded.core.error("transcribe_audio", recorded.transcribe_args())["type"],
              "ApiError");
    ASSERT_EQ(recorded.cloud.requests().size(), 2u);
    // Replaces the failing answers, so that whatever the next call sends succeeds.
    recorded.cloud.route("POST", kTranscriptions, kHeard);
    const json transcript = recorded.core.ok("transcribe_audio", recorded.transcribe_args());
    EXPECT_EQ(transcript["text"], "so far\n\nheard\n\nheard");

    // Every second missing from the sidecar went up once in all: the failed tail twice, as its
    // failure charged nothing.
    const auto sent = recorded.seconds_sent();
    // In order: the second segment, the tail that failed, and the tail again. The segment answered
    // before the failure is not sent a second time.
    ASSERT_EQ(sent.size(), 3u);
    const double missing = (recorded.frames - sound.segments[1].first_frame) / kRate;
    // Two measured lengths are added here, so the slack is doubled.
    EXPECT_NEAR(sent[0] + sent[2], missing, 2 * kSecondsSlack);
    EXPECT_NEAR(sent[1], sent[2], kSecondsSlack) << "the failed part is the one sent again";
}

TEST(TranscribeMissingTest, AnUnfitSidecarSendsTheWholeRecordingAsBefore) {
    for (const auto& fault : testing::sidecar_faults()) {
        SCOPED_TRACE(fault.name);
        // Each fault gets a recording of its own, as a successful run may leave a good sidecar
        // that would hide the next fault.
        Recorded recorded;
        recorded.cloud.route("POST", kTranscriptions, kHeard);
        // Written as raw text, because the point is content that the regular writer would not
        // produce.
        testing::put_sidecar_text(
            recorded.track, fault.text(testing::sound_sidecar(recorded.track.filename().string(),
                                                              recorded.frames)));

        const json transcript = recorded.core.ok("transcribe_audio", recorded.transcribe_args());
        // Without "so far": text from an unfit sidecar is not used, not even in part.
        EXPECT_EQ(transcript["text"], "heard");
        const auto sent = recorded.seconds_sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NEAR(sent[0], recorded.frames / kRate, kSecondsSlack);
    }
}

}  // namespace
}  // namespace taliro
