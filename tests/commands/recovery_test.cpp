/*
 * Leaves the files of an interrupted run in a temporary directory, starts a core on them and
 * checks which recording it offers for recovery. RestartedCore runs a prepare function before the
 * core starts, because the sweep of leftovers happens at an application start. After that,
 * find_recoverable_recording describes the offer and release_recoverable_recording ends it,
 * deleting files only when asked. An offer can be a single recording, a finished mix or the two
 * tracks of one meeting, with the text transcribed so far. The last test reaches such offers
 * without a restart, through captures whose stop fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <utility>

#include "modules/capture/wav_writer.hpp"
#include "modules/recordings/recovery_offers.hpp"
#include "support/audio.hpp"
#include "support/fake_audio_host.hpp"
#include "support/live_sidecar_faults.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestCore;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A plain recording's name, without the _system, _meeting or _chunk parts that other files in
// these tests carry.
constexpr std::string_view kName = "taliro_companion_1f0e.webm";

// A core started as the application, after an earlier run left `prepare`'s files behind.
struct RestartedCore {
    // prepare receives the temporary directory and has to write everything there, because files
    // added after the constructor come too late for the sweep.
    explicit RestartedCore(const std::function<void(const fs::path&)>& prepare,
                           StartMode mode = StartMode::Application) {
        // Keeps what the start logs out of the test output. GoogleTest allows one stderr capture
        // at a time, so prepare must not begin another.
        CaptureStderr();
        core = std::make_unique<TestCore>(mode, testing::kNoCloud, prepare);
        GetCapturedStderr();
    }
    // Only names the path; the file is there if prepare wrote it and nothing has removed it since.
    fs::path recording() const { return core->temp_dir() / kName; }

    // A pointer, so that the core can be built in the constructor's body, while stderr is
    // captured.
    std::unique_ptr<TestCore> core;
};

void leave_recording(const fs::path& temp) {
    // A browser recording: WebM without a duration in its header.
    testing::generate_audio(temp / kName, "sine=duration=1.5",
                            {"-c:a", "libopus", "-live", "1", "-f", "webm"});
    // 1 March 2024, 00:00 UTC, plus 1234 ms: a fixed time that the offer has to return as
    // 1709251201234, with its milliseconds kept.
    fs::last_write_time(temp / kName, std::chrono::file_clock::from_sys(
                                          std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} +
                                          std::chrono::milliseconds(1234)));
}

TEST(RecoveryTest, OffersTheKeptRecordingWithItsMeasuredLength) {
    RestartedCore started(leave_recording);
    auto& core = *started.core;
    const auto offer = core.ok("find_recoverable_recording");
    ASSERT_TRUE(offer.is_object()) << offer;
    EXPECT_EQ(offer["path"], started.recording().string());
    EXPECT_EQ(offer["sizeBytes"], fs::file_size(started.recording()));
    EXPECT_EQ(offer["modifiedEpochMs"], 1709251201234u);
    EXPECT_NEAR(offer["durationSeconds"].get<double>(), 1.5, 0.05);
    // The raw text checks the order of the keys and that a plain recording has null for the values
    // of a meeting and an empty list for its text.
    const auto answer = core.call("find_recoverable_recording").body;
    EXPECT_TRUE(
        std::regex_match(answer, std::regex(R"(\{"path":"[^"]+","sizeBytes":\d+,)"
                                            R"("modifiedEpochMs":\d+,"durationSeconds":[\d.]+,)"
                                            R"("meeting":false,"systemPath":null,"sysLeadMs":null,)"
                                            R"("transcribedSeconds":null,"textSoFar":\[\]\})")))
        << answer;
    // Asking does not use the offer up.
    EXPECT_EQ(core.ok("find_recoverable_recording"), offer);
}

TEST(RecoveryTest, OffersARecordingThatCannotBeMeasuredWithoutALength) {
    RestartedCore started([](const fs::path& temp) { testing::write_bytes(temp / kName, "xyz"); });
    const auto offer = started.core->ok("find_recoverable_recording");
    // A file that cannot be decoded is still offered, with its size and a null length, so the user
    // decides what becomes of it.
    EXPECT_EQ(offer["sizeBytes"], 3);
    EXPECT_EQ(offer["durationSeconds"], nullptr);
    // The remux attempt leaves nothing behind; the open offer is listed.
    EXPECT_EQ(testing::file_names_in(started.core->temp_dir()),
              (std::vector<std::string>{kRecoveryOffersFile, std::string(kName)}));
}

TEST(RecoveryTest, ReleasingEndsTheOfferAndDeletesOnlyWhenAsked) {
    for (const bool delete_it : {true, false}) {
        SCOPED_TRACE(delete_it);
        RestartedCore started(
            [](const fs::path& temp) { testing::write_bytes(temp / kName, "x"); });
        auto& core = *started.core;
        // The open offer is on disk as well as in the core.
        EXPECT_TRUE(fs::exists(core.temp_dir() / kRecoveryOffersFile));
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", delete_it}}), nullptr);
        EXPECT_EQ(fs::exists(started.recording()), !delete_it);
        // Answered either way: a later sweep need not keep it for the user any more.
        EXPECT_FALSE(fs::exists(core.temp_dir() / kRecoveryOffersFile));
        EXPECT_EQ(core.ok("find_recoverable_recording"), nullptr);
        // Releasing again is no error and does nothing, even with delete set: the offer is gone,
        // so a recording kept the first time still exists.
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", true}}), nullptr);
        EXPECT_EQ(fs::exists(started.recording()), !delete_it);
    }
}

TEST(RecoveryTest, NothingToOfferWhenTheFileWentOrNoSweepRan) {
    RestartedCore vanished([](const fs::path& temp) { testing::write_bytes(temp / kName, "x"); });
    // Removed after the sweep has found it, so the command has to look at the disk again before it
    // answers.
    fs::remove(vanished.recording());
    EXPECT_EQ(vanished.core->ok("find_recoverable_recording"), nullptr);

    RestartedCore empty([](const fs::path&) {});
    EXPECT_EQ(empty.core->ok("find_recoverable_recording"), nullptr);

    // A single call never sweeps: the leftovers stay, and nothing is offered.
    RestartedCore single_call(
        [](const fs::path& temp) {
            testing::write_bytes(temp / kName, "x");
            testing::write_bytes(temp / "taliro_companion_a_chunk_1.wav", "x");
        },
        StartMode::SingleCall);
    EXPECT_EQ(single_call.core->ok("find_recoverable_recording"), nullptr);
    EXPECT_TRUE(fs::exists(single_call.core->temp_dir() / "taliro_companion_a_chunk_1.wav"));
}

// A track as a core capture leaves it: `seconds` of a quiet tone, stamped with its start unless
// `started_at` is 0, last written `ended_ago` before now.
void leave_track(const fs::path& path, double seconds, std::uint64_t started_at,
                 std::chrono::milliseconds ended_ago) {
    auto writer = capture::WavWriter::create(path, {.channels = 1, .sample_rate = 16000});
    // An ASSERT in a helper returns only from the helper, so the failure is recorded but the
    // calling test runs on.
    ASSERT_TRUE(writer);
    if (started_at != 0) {
        // stamp_start and write_sample return something that is true on failure, hence
        // ASSERT_FALSE for success.
        ASSERT_FALSE(writer->stamp_start(started_at));
    }
    // A sawtooth from 0 to 6300 that repeats after 64 samples, which is 250 times a second at 16
    // kHz.
    for (int i = 0; i < static_cast<int>(seconds * 16000); ++i)
        ASSERT_FALSE(writer->write_sample(static_cast<std::int16_t>(i % 64 * 100)));
    ASSERT_TRUE(writer->finalize());
    // Has to come last, because writing and finalizing would set the file's time anew.
    fs::last_write_time(path, fs::file_time_type::clock::now() - ended_ago);
}

// A meeting killed before its mix: both tracks are offered, with how they line up.
TEST(RecoveryTest, OffersBothTracksOfAMeetingCutOffBeforeItsMix) {
    using std::chrono::milliseconds;
    constexpr std::string_view kMicrophone = "taliro_companion_5b.wav";
    constexpr std::string_view kSystem = "taliro_companion_5a_system.wav";
    // The lead is the microphone's start minus the system track's start. In the first case that is
    // 1765800000250 - 1765800000000 = 250. In the second the system track starts 40 ms after the
    // microphone, so the lead is negative.
    const struct {
        std::uint64_t microphone_stamp;  // 0: a track without a start chunk
        std::int64_t lead_ms;
        std::int64_t tolerance_ms;
    } cases[] = {
        {1'765'800'000'250, 250, 0},
        {1'765'800'000'000, -40, 0},
        // Without a stamp the microphone's start is its last write less its length.
        {0, 600, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead_ms);
        const auto now_ms = std::chrono::duration_cast<milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        // Without a microphone stamp the times hang on the clock. The system track starts at now -
        // 3000 ms. The microphone lasts 2.0 - 0.6 = 1.4 s and ends at now - 1000, so it started at
        // now - 2400, which is 600 ms later. The system track carries a stamp in each case.
        const std::uint64_t system_start = c.microphone_stamp != 0
                                               ? c.microphone_stamp - c.lead_ms
                                               : static_cast<std::uint64_t>(now_ms - 3'000);
        RestartedCore started([&](const fs::path& temp) {
            leave_track(temp / kSystem, 2.0, system_start, milliseconds(1'000));
            // Ends 1 s ago too; a start of system_start + lead when it carries no stamp.
            leave_track(temp / kMicrophone, 2.0 - c.lead_ms / 1000.0, c.microphone_stamp,
                        milliseconds(1'000));
        });
        auto& core = *started.core;
        const auto temp = core.temp_dir();
        const auto offer = core.ok("find_recoverable_recording");
        EXPECT_EQ(offer["path"], (temp / kMicrophone).string());
        EXPECT_EQ(offer["meeting"], false);
        EXPECT_EQ(offer["systemPath"], (temp / kSystem).string());
        // Two stamps give an exact lead. The estimate from the file time may be 30 ms off, because
        // the clock moves on between reading now_ms and writing the tracks.
        EXPECT_NEAR(offer["sysLeadMs"].get<std::int64_t>(), c.lead_ms, c.tolerance_ms);

        // One release covers the pair: both tracks go, and the empty listing shows that the offers
        // file is gone too.
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", true}}), nullptr);
        EXPECT_EQ(testing::file_names_in(temp), std::vector<std::string>{});
    }
}

// A recording transcribed in part while it was recorded is offered with its text so far, from
// each track's own sidecar; a sidecar unfit for its track is passed over, never in the way.
TEST(RecoveryTest, OffersTheTextSoFarOfTracksTranscribedWhileRecorded) {
    using std::chrono::milliseconds;
    constexpr std::string_view kMicrophone = "taliro_companion_7b.wav";
    constexpr std::string_view kSystem = "taliro_companion_7a_system.wav";
    // Four seconds at 16 kHz, the same length that leave_track gets below.
    constexpr std::uint64_t kFrames = 4 * 16000;
    // Builds a sidecar for the named track and gives it the start time that the track itself is
    // stamped with.
    const auto sidecar_of = [&](std::string_view name, std::uint64_t started_at) {
        LiveSidecar sidecar = testing::sound_sidecar(name, kFrames);
        sidecar.started_at_epoch_ms = started_at;
        return sidecar;
    };
    // The transcribed part ends after a third of the frames: 64000 / 3 is cut to 21333, which is
    // 1.3333125 s. The division has to stay in whole numbers, or the result would miss the 1e-9
    // tolerance below.
    const double third = static_cast<double>(kFrames / 3) / 16000;
    const struct {
        std::string_view name;
        bool meeting;
        bool foreign_microphone_sidecar;
        std::optional<double> transcribed;
        std::size_t lines;
    } cases[] = {
        {"a recording", false, false, third, 1},
        {"a recording whose sidecar is another's", false, true, std::nullopt, 0},
        {"a meeting", true, false, third, 2},
        // The other side's text is shown; the meeting counts as transcribed as far as its less
        // transcribed track.
        {"a meeting whose microphone sidecar is another's", true, true, 0.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t microphone_start = testing::kTrackStartedAtEpochMs;
        // The system track starts 100 ms before the microphone, near enough for the two to be
        // offered as one meeting.
        const std::uint64_t system_start = microphone_start - 100;
        RestartedCore started([&](const fs::path& temp) {
            leave_track(temp / kMicrophone, 4.0, microphone_start, milliseconds(1'000));
            LiveSidecar microphone = sidecar_of(kMicrophone, microphone_start);
            // Lies beside the microphone track but names another one, so its text is ignored while
            // the track itself is still offered.
            if (c.foreign_microphone_sidecar) microphone.track = "taliro_companion_7c.wav";
            ASSERT_TRUE(write_live_sidecar(temp / kMicrophone, microphone));
            // Leaves the lambda and not the test: a plain recording has no system track.
            if (!c.meeting) return;
            leave_track(temp / kSystem, 4.0, system_start, milliseconds(1'000));
            ASSERT_TRUE(write_live_sidecar(temp / kSystem, sidecar_of(kSystem, system_start)));
        });
        auto& core = *started.core;
        const auto offer = core.ok("find_recoverable_recording");
        EXPECT_EQ(offer["path"], (core.temp_dir() / kMicrophone).string());
        // With both sidecars usable, each track is done up to 1.3333125 s and so is the meeting.
        // With only the system track's, the microphone counts as 0 and the smaller value is
        // reported. A single recording without a usable sidecar gives null and not 0.
        if (c.transcribed) {
            EXPECT_NEAR(offer["transcribedSeconds"].get<double>(), *c.transcribed, 1e-9);
        } else {
            EXPECT_EQ(offer["transcribedSeconds"], nullptr);
        }
        // Stops here on a wrong count, because back() below must not be called on an empty list.
        ASSERT_EQ(offer["textSoFar"].size(), c.lines);
        for (const auto& line : offer["textSoFar"]) {
            EXPECT_EQ(line["state"], "done");
            EXPECT_EQ(line["start"], 0.0);
            EXPECT_EQ(line["transcript"]["text"], "so far");
        }
        // The microphone's lines come before the system track's, so the last line of a meeting
        // belongs to the system track.
        if (c.lines > 0)
            EXPECT_EQ(offer["textSoFar"].back()["track"], c.meeting ? "system" : "microphone");

        // Discarded, the recording takes its text along.
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", true}}), nullptr);
        // The empty listing covers the sidecars and the offers file as well as the tracks.
        EXPECT_EQ(testing::file_names_in(core.temp_dir()), std::vector<std::string>{});
    }
}

TEST(RecoveryTest, AFinishedMeetingMixIsOfferedAsAMeeting) {
    RestartedCore started([](const fs::path& temp) {
        testing::generate_audio(temp / "taliro_companion_6c_meeting.m4a", "sine=duration=1",
                                {"-ac", "2", "-c:a", "aac"});
    });
    // The mix already holds both sides in one file, so it is offered without a system path or a
    // lead.
    const auto offer = started.core->ok("find_recoverable_recording");
    EXPECT_EQ(offer["meeting"], true);
    EXPECT_EQ(offer["systemPath"], nullptr);
    EXPECT_EQ(offer["sysLeadMs"], nullptr);
    EXPECT_NEAR(offer["durationSeconds"].get<double>(), 1.0, 0.1);
}

// Stops that fail hand the page no path: what the captures wrote is offered at once, as a crash's
// recording would be at the next start, and a meeting's two tracks make one offer in either order.
TEST(RecoveryTest, TracksWhoseStopFailedAreOfferedAtOnce) {
    using namespace std::chrono_literals;
    const struct {
        std::vector<const char*> failed;  // the stops that fail, in order
        bool sweep_kept_one;              // a recording from an earlier run is on offer already
    } cases[] = {
        {{"microphone", "system_audio"}, false},
        {{"system_audio", "microphone"}, false},
        {{"system_audio"}, false},
        {{"microphone", "system_audio"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.failed) +
                     (c.sweep_kept_one ? " after a sweep" : ""));
        RestartedCore started([&](const fs::path& temp) {
            if (c.sweep_kept_one) testing::write_bytes(temp / kName, "x");
        });
        auto& core = *started.core;
        auto& context = core.core().context();
        // The names serve as parts of the command names, as in start_microphone_capture, and as
        // keys for the hosts and paths.
        const std::pair<std::string, capture::CaptureState*> states[] = {
            {"microphone", &context.microphone}, {"system_audio", &context.system_audio}};
        std::map<std::string, std::shared_ptr<testing::FakeAudioHost>> hosts;
        std::map<std::string, std::string> paths;
        for (const auto& [kind, state] : states) {
            hosts[kind] = std::make_shared<testing::FakeAudioHost>();
            state->host = hosts[kind];
            // A stop gives up after 100 ms, which keeps the forced failures short; a start keeps 5
            // s so that it does not fail by accident.
            state->limits = {.start = 5s, .stop = 100ms};
            paths[kind] = core.ok("start_" + kind + "_capture")["path"].get<std::string>();
            // Both tracks get some audio before the stops, so there is something to offer.
            ASSERT_TRUE(hosts[kind]->deliver(std::vector<float>(9600, 0.25f)));
        }
        for (const char* kind : c.failed) {
            // While closes are held the stream cannot close, so the stop runs out of its 100 ms
            // and fails. They are released right after, or the wait for closed streams at the end
            // could not succeed.
            hosts[kind]->hold_closes();
            EXPECT_EQ(core.error(std::string("stop_") + kind + "_capture")["type"],
                      "TranscriptionError");
            hosts[kind]->release_closes();
        }
        const auto offer = core.ok("find_recoverable_recording");
        // The earlier recording stays on offer: the new tracks neither replace it nor join it,
        // though their files are kept.
        if (c.sweep_kept_one) {
            EXPECT_EQ(offer["path"], started.recording().string());
            EXPECT_EQ(offer["systemPath"], nullptr);
        } else if (c.failed.size() == 2) {
            // Whichever stop failed first, the microphone is the main path and the system audio
            // the second track.
            EXPECT_EQ(offer["path"], paths["microphone"]);
            EXPECT_EQ(offer["systemPath"], paths["system_audio"]);
        } else {
            // The microphone is still recording here, so its track is not part of the offer.
            EXPECT_EQ(offer["path"], paths["system_audio"]);
            EXPECT_EQ(offer["systemPath"], nullptr);
        }
        // The microphone was not stopped in this case, and its stream has to close before the wait
        // below.
        if (c.failed.size() == 1) core.ok("stop_microphone_capture");
        for (const auto& [kind, path] : paths) EXPECT_TRUE(fs::exists(path)) << kind;
        // One release is enough: nothing else is offered afterwards, not even the two tracks that
        // arrived while an older recording was on offer.
        EXPECT_EQ(core.ok("release_recoverable_recording", {{"delete", false}}), nullptr);
        EXPECT_EQ(core.ok("find_recoverable_recording"), nullptr);
        // Each fake has to see its stream close before the case ends, so that no late close runs
        // on into the next one.
        for (const auto& [kind, host] : hosts) EXPECT_TRUE(host->wait_for_closed_streams(1));
    }
}

}  // namespace
}  // namespace taliro
