#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <fmt/format.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "support/audio.hpp"
#include "support/executable.hpp"
#include "support/made_up_track.hpp"
#include "support/multipart.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"
#include "support/wait_until.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_names_in;
using testing::form_parts;
using testing::Piece;
using testing::read_bytes;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;
using testing::TestCore;
using namespace std::chrono_literals;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr const char* kPath = "/v1/audio/transcriptions";
// The limits are given in binary megabytes, so 0.05 means about 52,429 bytes.
constexpr double kMb = 1024.0 * 1024.0;

// Six seconds of speech-band tone. As 16 kHz mono PCM it takes about 188 KiB, so limits of a few
// hundredths of a megabyte cut it into several chunks.
constexpr const char* kTone = "sine=frequency=300:sample_rate=16000:duration=6";

// At 16,000 samples of two bytes a second, six seconds are 192,000 bytes plus a header.
fs::path make_wav(const fs::path& path) {
    testing::generate_audio(path, kTone, {"-ac", "1", "-c:a", "pcm_s16le"});
    return path;
}

// This format is not uploaded as it is: the command first makes a WAV copy of it, which is what
// the limit is then applied to.
fs::path make_m4a(const fs::path& path) {
    testing::generate_audio(path, kTone, {"-c:a", "aac", "-b:a", "64k"});
    return path;
}

// This format goes up unchanged when it fits and is cut directly when it does not, so its working
// files carry no "_norm".
fs::path make_mp3(const fs::path& path) {
    testing::generate_audio(path, kTone, {"-c:a", "libmp3lame", "-b:a", "64k"});
    return path;
}

// The chunk length the cut of an M4A's normalised copy (16 kHz mono PCM) uses at `limit_mb`.
double normalised_chunk_seconds(const fs::path& m4a, double limit_mb) {
    // Repeats the conversion in a scratch directory and asks the real planner, so the expected
    // times follow the actual length of the decoded audio instead of a number fixed in the test.
    TempDir scratch;
    const auto copy = scratch / "copy.wav";
    testing::ffmpeg_stderr({"-v", "error", "-i", m4a.string(), "-ar", "16000", "-ac", "1", "-c:a",
                            "pcm_s16le", copy.string()});
    const auto duration = probe_duration(testing::app_dir(), copy);
    EXPECT_TRUE(duration) << duration.error();
    const auto plan = plan_chunks(fs::file_size(copy), duration.value_or(0), limit_mb);
    EXPECT_TRUE(plan) << plan.error();
    // Returns 0 when no plan could be made, which has already been recorded as a failure above.
    return plan ? plan->chunk_seconds : 0;
}

// Builds one answer with one segment. The segment text is padded with spaces, so the tests also
// show that it is trimmed, and its start is always 0.25, so a chunk's offset can be read off the
// result. Double braces in the format are literal braces.
std::string answer(std::string_view text, double end, std::string_view speaker = "s1") {
    return fmt::format(R"({{"text":"{}","segments":[{{"start":0.25,"end":{},"speaker_id":"{}",)"
                       R"("text":" {} "}}]}})",
                       text, end, speaker, text);
}

// The `transcribe_audio` arguments the page sends for the cloud credential of `cloud`.
json transcribe_args(const StandInCloud& cloud, const fs::path& file, double limit_mb) {
    return {{"provider", "taliro-cloud"},
            {"model", "transcribing"},
            {"apiKey", "sk-test"},
            {"filePath", file.string()},
            {"maxFileSizeMb", limit_mb},
            {"endpoint", cloud.base_url() + "/v1"},
            {"language", "nl"}};
}

json progress(std::size_t done, std::size_t total) {
    return {{"done", done}, {"total", total}};
}

// The progress payloads a core emitted, in order.
std::vector<json> progress_events(TestCore& core) {
    std::vector<json> payloads;
    for (const auto& [name, payload] : core.events().events()) {
        EXPECT_EQ(name, "transcription-progress");
        // Goes through text so that the payload becomes the plain json type the expected values
        // have.
        payloads.push_back(json::parse(payload.dump()));
    }
    return payloads;
}

// The file names the service received, in order.
std::vector<std::string> uploaded_names(const StandInCloud& cloud) {
    std::vector<std::string> names;
    for (const auto& request : cloud.requests()) {
        const auto parts = form_parts(request);
        // A request without form parts carries no file, so it adds no name.
        if (parts.empty()) continue;
        const auto& head = parts[0].first;
        // The ten characters skipped are filename=" itself; the name then runs to the next quote.
        const auto at = head.find("filename=\"") + 10;
        names.push_back(head.substr(at, head.find('"', at) - at));
    }
    return names;
}

TEST(TranscribeAudioTest, AFileWithinTheLimitIsUploadedWholeWithoutEvents) {
    StandInCloud cloud;
    cloud.route("POST", kPath,
                {.body = R"({"text":" Hallo. ","segments":[{"start":0,"end":1,)"
                         R"("speaker":"A","text":" Hallo. "}]})"});
    TempDir dir;
    const auto file = make_mp3(dir / "talk.mp3");
    // Dividing by kMb, a power of two, loses nothing in a double, so the second limit below is the
    // size of the file to the byte.
    const auto size = fs::file_size(file);
    const auto bytes = read_bytes(file);
    TestCore core;

    // Well within the limit, and exactly at it: the limit itself still fits.
    for (const double limit : {24.0, static_cast<double>(size) / kMb}) {
        SCOPED_TRACE(limit);
        auto args = transcribe_args(cloud, file, limit);
        // Written in another case than the page uses: the provider is recognised all the same.
        args["provider"] = "Taliro-Cloud";
        args["language"] = "  ";
        const auto settlement = core.call("transcribe_audio", args);
        // The text of the whole transcript keeps its spaces while the text of the segment is
        // trimmed, and the whole-number times come back as 0.0 and 1.0.
        EXPECT_EQ(settlement.body,
                  R"({"text":" Hallo. ","segments":[{"start":0.0,"end":1.0,"speaker":"A",)"
                  R"("text":"Hallo."}]})");
        // The last request is this round's, as both rounds use the same cloud.
        const auto parts = form_parts(cloud.requests().back());
        ASSERT_EQ(parts.size(), 3u);  // the blank language is not sent
        // Compared inside EXPECT_TRUE, so that a failure prints the short message and not the
        // bytes of the audio.
        EXPECT_TRUE(parts[0].second == bytes) << "the upload differs from the file";
        EXPECT_EQ(parts[1].second, "transcribing");
    }
    EXPECT_EQ(uploaded_names(cloud), (std::vector<std::string>{"talk.mp3", "talk.mp3"}));
    // Progress belongs to cut files; a single upload reports none.
    EXPECT_TRUE(core.events().events().empty());
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"talk.mp3"});
    EXPECT_TRUE(read_bytes(file) == bytes);
}

TEST(TranscribeAudioTest, ALargerFileIsSentInChunksWithProgressAndOneTimeLine) {
    StandInCloud cloud;
    // One answer for each chunk, used in the order of the requests, so a chunk sent out of turn
    // would get the wrong text.
    std::vector<StandInAnswer> answers;
    for (int k = 1; k <= 5; ++k)
        answers.push_back({.body = answer(fmt::format("part {}", k), 1.5)});
    cloud.route("POST", kPath, answers);
    TempDir dir;
    const auto file = make_m4a(dir / "talk.m4a");
    const auto bytes = read_bytes(file);
    // About 46 KiB at 32,000 bytes a second is nearly 1.5 s. Six seconds therefore take a little
    // more than four chunks, which makes five with a short last one.
    const double chunk_seconds = normalised_chunk_seconds(file, 0.05);
    TestCore core;

    // 90 % of 0.05 MB is about 46 KiB, so the 188 KiB normalised copy needs five chunks.
    const auto result = core.ok("transcribe_audio", transcribe_args(cloud, file, 0.05));

    // One event announces the count before the first upload and one follows each chunk, hence six
    // events for five chunks.
    EXPECT_EQ(progress_events(core),
              (std::vector<json>{progress(0, 5), progress(1, 5), progress(2, 5), progress(3, 5),
                                 progress(4, 5), progress(5, 5)}));
    // The names come from the normalised copy, and the chunks are numbered from 1.
    EXPECT_EQ(uploaded_names(cloud),
              (std::vector<std::string>{"talk_norm_chunk_1.wav", "talk_norm_chunk_2.wav",
                                        "talk_norm_chunk_3.wav", "talk_norm_chunk_4.wav",
                                        "talk_norm_chunk_5.wav"}));
    for (const auto& request : cloud.requests()) {
        const auto chunk = form_parts(request).at(0).second;
        EXPECT_TRUE(chunk.starts_with("RIFF")) << "each chunk is a WAV file of its own";
        // The whole limit applies here, header included; the plan aims at 90 % of it to leave
        // room.
        EXPECT_LE(static_cast<double>(chunk.size()), 0.05 * kMb);
        // The language is the fourth part of the form, after the file, the model and one more, and
        // goes along with each chunk.
        EXPECT_EQ(form_parts(request).at(3).second, "nl");
    }

    json segments = json::array();
    // Chunk k begins at k times the chunk length, and both times of its segment move by that much.
    // With chunks of 1.5 s, for instance, the third would start at 3 s and its segment would begin
    // at 3.25 s.
    for (std::size_t k = 0; k < 5; ++k)
        segments.push_back({{"start", chunk_seconds * k + 0.25},
                            {"end", chunk_seconds * k + 1.5},
                            {"speaker", "s1"},
                            {"text", fmt::format("part {}", k + 1)}});
    EXPECT_EQ(result["text"], "part 1\n\npart 2\n\npart 3\n\npart 4\n\npart 5");
    ASSERT_EQ(result["segments"].size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // The sums are made in floating point, so they are compared with a tiny tolerance instead
        // of for equality.
        EXPECT_NEAR(result["segments"][k]["start"].get<double>(), segments[k]["start"], 1e-9);
        EXPECT_NEAR(result["segments"][k]["end"].get<double>(), segments[k]["end"], 1e-9);
        EXPECT_EQ(result["segments"][k]["text"], segments[k]["text"]);
        EXPECT_EQ(result["segments"][k]["speaker"], "s1");
    }
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"talk.m4a"});
    // The caller's file is only read; the copy and the chunks made from it are gone by now.
    EXPECT_TRUE(read_bytes(file) == bytes);
}

// Trailing silence in a chunk, or a chunk without segments, must not pull the later chunks'
// text earlier: each chunk's times count from where the chunk was cut.
TEST(TranscribeAudioTest, EachChunksSegmentsArePlacedAtTheChunksStartInTheRecording) {
    StandInCloud cloud;
    // The first answer's speech stops at 0.5 s, well before the chunk does, and the second answer
    // has text but no segments.
    std::vector<StandInAnswer> answers = {{.body = answer("part 1", 0.5)},
                                          {.body = R"({"text":"quiet"})"}};
    for (int k = 3; k <= 5; ++k)
        answers.push_back({.body = answer(fmt::format("part {}", k), 0.75)});
    cloud.route("POST", kPath, answers);
    TempDir dir;
    const auto file = make_m4a(dir / "talk.m4a");
    const double chunk_seconds = normalised_chunk_seconds(file, 0.05);
    TestCore core;

    const auto result = core.ok("transcribe_audio", transcribe_args(cloud, file, 0.05));

    EXPECT_EQ(result["text"], "part 1\n\nquiet\n\npart 3\n\npart 4\n\npart 5");
    // Four entries for five chunks, since the quiet one gives none. The second entry is still
    // placed two chunk lengths in; offsets added up from segment ends would have put it near 0.5
    // s.
    const std::vector<std::pair<double, double>> times = {
        {0.25, 0.5},
        {chunk_seconds * 2 + 0.25, chunk_seconds * 2 + 0.75},
        {chunk_seconds * 3 + 0.25, chunk_seconds * 3 + 0.75},
        {chunk_seconds * 4 + 0.25, chunk_seconds * 4 + 0.75},
    };
    // Asserted before the loop, which would otherwise index segments that may not exist.
    ASSERT_EQ(result["segments"].size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(result["segments"][i]["start"].get<double>(), times[i].first, 1e-9);
        EXPECT_NEAR(result["segments"][i]["end"].get<double>(), times[i].second, 1e-9);
    }
}

TEST(TranscribeAudioTest, AFileOneByteOverTheLimitIsCutInTwo) {
    StandInCloud cloud;
    // A single answer serves each request, however many chunks there are.
    cloud.route("POST", kPath, {.body = answer("x", 1)});
    TempDir dir;
    const auto file = make_mp3(dir / "talk.mp3");
    TestCore core;
    // One byte less than the size, exact for the same reason as above: kMb is a power of two.
    const double limit = static_cast<double>(fs::file_size(file) - 1) / kMb;
    core.ok("transcribe_audio", transcribe_args(cloud, file, limit));
    // An MP3 is cut as it is, so the chunks keep its extension and its plain stem.
    EXPECT_EQ(uploaded_names(cloud),
              (std::vector<std::string>{"talk_chunk_1.mp3", "talk_chunk_2.mp3"}));
}

TEST(TranscribeAudioTest, AnM4aIsNormalisedBesideItAndTheCopyIsRemovedWhateverTheOutcome) {
    TempDir dir;
    const auto file = make_m4a(dir / "talk.m4a");
    const auto bytes = read_bytes(file);
    // The cases cover one upload that succeeds, one that fails, and a cut file. At 0.1 MB the plan
    // aims at about 92 KiB, and 188 KiB is just over twice that, so there are three chunks.
    const struct {
        std::string what;
        StandInAnswer answer;
        double limit;
        std::vector<std::string> uploaded;
    } cases[] = {
        {"whole, answered", {.body = answer("x", 1)}, 24, {"talk_norm.wav"}},
        {"whole, refused", {.status = 500, .body = "down"}, 24, {"talk_norm.wav"}},
        {"chunked, answered",
         {.body = answer("x", 1)},
         0.1,
         {"talk_norm_chunk_1.wav", "talk_norm_chunk_2.wav", "talk_norm_chunk_3.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cloud for each case, so that the uploads counted below belong to this case alone.
        StandInCloud cloud;
        cloud.route("POST", kPath, c.answer);
        TestCore core;
        const auto settlement =
            core.call("transcribe_audio", transcribe_args(cloud, file, c.limit));
        EXPECT_EQ(settlement.outcome,
                  c.answer.status == 200 ? Settlement::Outcome::Ok : Settlement::Outcome::Error)
            << settlement.body;
        // A refused upload is not tried again: its case too expects a single name.
        EXPECT_EQ(uploaded_names(cloud), c.uploaded);
        const auto first = form_parts(cloud.requests().at(0)).at(0).second;
        EXPECT_TRUE(first.starts_with("RIFF")) << "a normalised WAV is uploaded";
        // Checked after success and after failure alike: the copy beside the caller's file must
        // not outlive the call.
        EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"talk.m4a"});
        EXPECT_TRUE(read_bytes(file) == bytes);
    }
}

// A recording the core made of the microphone: speech at the device's rate, in stereo.
fs::path make_recording(const fs::path& path) {
    // Two channels of 16 bits at 48 kHz make 192,000 bytes a second, which is what the encoded
    // upload is measured against below.
    testing::generate_speech(path, "Please send the figures before the meeting on Friday.",
                             {"-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le"});
    return path;
}

TEST(TranscribeAudioTest, AWavRecordingGoesUpAsCompactSpeechAndTheWorkingFileIsAlwaysRemoved) {
    // Speech comes from a tool that may be absent; the test is then skipped with the reason
    // instead of failing.
    if (const auto why = testing::why_no_speech()) GTEST_SKIP() << *why;
    // Both outcomes are run, because the working file has to be removed after a refusal as well.
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        StandInCloud cloud;
        cloud.route("POST", kPath, {.status = status, .body = answer("x", 1)});
        TestCore core;
        const auto recording = make_recording(core.temp_dir() / "taliro_companion_5f1d.wav");
        const auto bytes = read_bytes(recording);

        const auto settlement =
            core.call("transcribe_audio", transcribe_args(cloud, recording, 24));
        EXPECT_EQ(settlement.outcome,
                  status == 200 ? Settlement::Outcome::Ok : Settlement::Outcome::Error)
            << settlement.body;

        // The recording already has the "taliro_companion_" prefix, so the working file keeps its
        // stem and does not get the prefix twice.
        EXPECT_EQ(uploaded_names(cloud),
                  std::vector<std::string>{"taliro_companion_5f1d_norm.ogg"});
        const auto upload = form_parts(cloud.requests().at(0)).at(0).second;
        // An Ogg stream begins with "OggS", and an Opus stream inside it announces itself with
        // "OpusHead".
        EXPECT_TRUE(upload.starts_with("OggS")) << "an Ogg file";
        EXPECT_NE(upload.find("OpusHead"), std::string::npos) << "holding Opus";
        // Less than a twentieth of the recording: from 192,000 bytes a second, at most 9,600
        // remain.
        EXPECT_LT(upload.size() * 20, bytes.size());
        EXPECT_EQ(file_names_in(core.temp_dir()),
                  std::vector<std::string>{"taliro_companion_5f1d.wav"});
        EXPECT_TRUE(read_bytes(recording) == bytes) << "the recording changed";
    }
}

TEST(TranscribeAudioTest, AWavPickedElsewhereIsEncodedInTheRecordingsDirectory) {
    if (const auto why = testing::why_no_speech()) GTEST_SKIP() << *why;
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = answer("x", 1)});
    TempDir dir;
    // Lies outside the core's directory and has no recording prefix.
    const auto file = make_recording(dir / "interview.wav");
    TestCore core;
    core.ok("transcribe_audio", transcribe_args(cloud, file, 24));
    // The working file gets the prefix the source lacks, so it is named like the core's own
    // recordings.
    EXPECT_EQ(uploaded_names(cloud),
              std::vector<std::string>{"taliro_companion_interview_norm.ogg"});
    // Nothing may be left in the user's directory, nor in the core's, where the encoding took
    // place.
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"interview.wav"});
    EXPECT_TRUE(file_names_in(core.temp_dir()).empty());
}

// Twelve and a half minutes of tone, silent from 585 to 587 s: small enough for one upload, too
// long for one, and with one pause shortly before the ten-minute mark.
TEST(TranscribeAudioTest, ALongRecordingIsCutInAPauseBeforeTenMinutesAndItsTimesFollowTheCut) {
    StandInCloud cloud;
    cloud.route(
        "POST", kPath,
        std::vector<StandInAnswer>{{.body = answer("one", 580)}, {.body = answer("two", 10)}});
    TempDir dir;
    const auto file = dir / "talk.wav";
    // At 32,000 bytes a second, 750 s are about 22.9 MB, below the limit of 24, so the cut comes
    // from the length alone. The backslashes keep the commas inside between() from being read as
    // the end of the filter.
    testing::generate_audio(
        file, "aevalsrc=0.5*sin(2*PI*300*t)*not(between(t\\,585\\,587)):s=16000:d=750",
        {"-ac", "1"});
    TestCore core;

    const auto result = core.ok("transcribe_audio", transcribe_args(cloud, file, 24));

    EXPECT_EQ(uploaded_names(cloud),
              (std::vector<std::string>{"taliro_companion_talk_norm_chunk_1.ogg",
                                        "taliro_companion_talk_norm_chunk_2.ogg"}));
    EXPECT_EQ(progress_events(core),
              (std::vector<json>{progress(0, 2), progress(1, 2), progress(2, 2)}));
    EXPECT_EQ(result["text"], "one\n\ntwo");
    ASSERT_EQ(result["segments"].size(), 2u);
    // The cut falls in the middle of the silence, at 586 s, so the second answer's 0.25 becomes
    // 586.25. Pause detection is not exact to the sample, hence the tolerance of 0.05 s.
    EXPECT_NEAR(result["segments"][1]["start"].get<double>(), 586 + 0.25, 0.05);
    EXPECT_NEAR(result["segments"][1]["end"].get<double>(), 586 + 10, 0.05);
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"talk.wav"});
    EXPECT_TRUE(file_names_in(core.temp_dir()).empty());
}

TEST(TranscribeAudioTest, AFailingChunkStopsTheRunAndRemovesEveryWorkingFile) {
    StandInCloud cloud;
    // The third answer would succeed, so a run that went on after the failure would show up in the
    // request count.
    cloud.route("POST", kPath,
                std::vector<StandInAnswer>{
                    {.body = answer("one", 2)},
                    {.status = 402, .body = R"({"error":{"message":"Insufficient credit"}})"},
                    {.body = answer("three", 2)}});
    TempDir dir;
    const auto file = make_m4a(dir / "talk.m4a");
    const auto bytes = read_bytes(file);
    TestCore core;

    // Capturing covers just the failing call, so the log holds what that call wrote.
    CaptureStderr();
    const auto error = core.error("transcribe_audio", transcribe_args(cloud, file, 0.1));
    const std::string log = GetCapturedStderr();

    // The service's own message followed by the method and URL of the request; the answer and the
    // log both carry it.
    const std::string detail = "Insufficient credit (POST " + cloud.base_url() + kPath + ")";
    // For this type of error the message is an object and not a string, so that the provider and
    // the status can be read separately.
    EXPECT_EQ(
        error,
        json({{"type", "ApiError"},
              {"message", {{"provider", "Taliro Cloud"}, {"status", 402}, {"message", detail}}}}));
    // The log counts chunks from 1, so the second of three is 2/3.
    EXPECT_NE(log.find("[taliro-vault] transcription chunk 2/3 failed: Taliro Cloud API error "
                       "(402): " +
                       detail + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(cloud.requests().size(), 2u);
    // The failed chunk is not counted as done: progress ends at 1 of 3.
    EXPECT_EQ(progress_events(core), (std::vector<json>{progress(0, 3), progress(1, 3)}));
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"talk.m4a"});
    EXPECT_TRUE(read_bytes(file) == bytes);
}

TEST(TranscribeAudioTest, FailuresBeforeAnyUploadLeaveOnlyTheCallersFile) {
    // No route is set and the cloud is shared by the cases, so the check at the end proves that
    // none of them sent a request.
    StandInCloud cloud;
    TempDir dir;
    const auto wav = make_wav(dir / "talk.wav");
    const auto m4a = make_m4a(dir / "meeting.m4a");
    testing::write_bytes(dir / "broken.m4a", "not audio at all");
    // A pass-through name, so that the size is the first thing read.
    fs::create_directory(dir / "folder.mp3");
    // In sorted order, and compared after each case, so that a leftover is blamed on the case that
    // made it.
    const std::vector<std::string> everything = {"broken.m4a", "folder.mp3", "meeting.m4a",
                                                 "talk.wav"};
    const std::string endpoint_message =
        "Taliro Cloud requires an endpoint URL. Set it in Settings \u2192 API Keys.";
    // The chunked cases have announced their chunks (0 of 5) before the provider is built.
    const struct {
        std::string what;
        fs::path file;
        double limit;
        // Merged over the usual arguments, so that a case names just what it alters.
        json changes;
        std::string type;
        // Compared as a prefix, because some messages go on with details such as the exit code of
        // ffmpeg.
        std::string message_start;
    } cases[] = {
        {"unknown provider, after normalising",
         m4a,
         24,
         {{"provider", "openai"}},
         "UnknownProvider",
         "openai"},
        {"unknown provider, after cutting",
         m4a,
         0.05,
         {{"provider", "whisper-local"}},
         "UnknownProvider",
         "whisper-local"},
        {"no endpoint, after cutting",
         m4a,
         0.05,
         {{"endpoint", nullptr}},
         "ConfigError",
         endpoint_message},
        {"empty endpoint", wav, 24, {{"endpoint", ""}}, "ConfigError", endpoint_message},
        {"endpoint of spaces", m4a, 24, {{"endpoint", "  "}}, "MissingApiKey", "Taliro Cloud"},
        {"blank key", wav, 24, {{"apiKey", " "}}, "MissingApiKey", "Taliro Cloud"},
        {"no limit to speak of", m4a, 0, json::object(), "ChunkingError",
         "Computed chunk duration is non-positive"},
        {"negative limit", wav, -1, json::object(), "ChunkingError",
         "Computed chunk duration is non-positive"},
        // A recording deleted meanwhile is named, whether it would be encoded or sent as it is.
        {"missing recording", dir / "gone.wav", 24, json::object(), "FileNotFound",
         "Audio file not found at: " + (dir / "gone.wav").string()},
        {"missing file", dir / "gone.mp3", 24, json::object(), "FileNotFound",
         "Audio file not found at: " + (dir / "gone.mp3").string()},
        {"a folder", dir / "folder.mp3", 24, json::object(), "FileReadError", "Is a directory"},
        {"not audio", dir / "broken.m4a", 24, json::object(), "TranscriptionError",
         "ffmpeg exit Some("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestCore core;
        auto args = transcribe_args(cloud, c.file, c.limit);
        // Replaces the keys that the case names and keeps the rest; an empty object changes
        // nothing.
        args.update(c.changes);
        const auto error = core.error("transcribe_audio", args);
        EXPECT_EQ(error["type"], c.type);
        EXPECT_TRUE(error["message"].get<std::string>().starts_with(c.message_start)) << error;
        // The cases that reach the cutting are those with this limit. It is the same literal as in
        // the table, so comparing doubles for equality holds.
        const bool cut = c.limit == 0.05;
        EXPECT_EQ(progress_events(core),
                  cut ? std::vector<json>{progress(0, 5)} : std::vector<json>{});
        EXPECT_EQ(file_names_in(dir.path()), everything);
    }
    EXPECT_TRUE(cloud.requests().empty());
}

TEST(TranscribeAudioTest, UsersFilesUnderWorkingFileNamesAreNeitherOverwrittenNorDeleted) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = answer("x", 1)});
    TempDir dir;
    const auto file = make_m4a(dir / "talk.m4a");
    // These are the names the command would otherwise give its copy and its first chunk.
    testing::write_bytes(dir / "talk_norm.wav", "my own normalised take");
    testing::write_bytes(dir / "talk_norm_chunk_1.wav", "my own chunk");
    TestCore core;

    core.ok("transcribe_audio", transcribe_args(cloud, file, 0.1));

    EXPECT_EQ(cloud.requests().size(), 3u);
    // Three WAV uploads show that the command made working files elsewhere or under other names,
    // and did not send the user's text in their place.
    for (const auto& request : cloud.requests())
        EXPECT_TRUE(form_parts(request).at(0).second.starts_with("RIFF"));
    EXPECT_EQ(file_names_in(dir.path()),
              (std::vector<std::string>{"talk.m4a", "talk_norm.wav", "talk_norm_chunk_1.wav"}));
    EXPECT_EQ(read_bytes(dir / "talk_norm.wav"), "my own normalised take");
    EXPECT_EQ(read_bytes(dir / "talk_norm_chunk_1.wav"), "my own chunk");
}

TEST(TranscribeAudioTest, TwoHalvesOfAMeetingCanBeTranscribedAtOnce) {
    StandInCloud cloud;
    // The delay keeps each call busy for a while, so that the two really overlap.
    cloud.route("POST", kPath, {.body = answer("x", 1), .delay = std::chrono::milliseconds(20)});
    TempDir dir;
    // The two halves lie in one directory under different names, with their working files beside
    // them at the same time.
    const auto mic = make_m4a(dir / "meeting_micsplit.m4a");
    const auto system = make_m4a(dir / "meeting_syssplit.m4a");
    TestCore core;

    auto first = std::async(std::launch::async, [&] {
        return core.call("transcribe_audio", transcribe_args(cloud, mic, 0.1));
    });
    auto second = std::async(std::launch::async, [&] {
        return core.call("transcribe_audio", transcribe_args(cloud, system, 0.1));
    });
    // Goes through pointers, because a future cannot be copied into the list.
    for (auto* call : {&first, &second}) {
        const auto settlement = call->get();
        EXPECT_EQ(settlement.outcome, Settlement::Outcome::Ok) << settlement.body;
        EXPECT_TRUE(json::parse(settlement.body)["text"].get<std::string>().starts_with("x\n\nx"));
    }
    // At 0.1 MB each file becomes three chunks, so six uploads for the two calls.
    EXPECT_EQ(cloud.requests().size(), 6u);
    // The events of the two calls may interleave, so they are counted and not compared in order.
    EXPECT_EQ(progress_events(core).size(), 8u);  // 0/3 to 3/3 for each call
    EXPECT_EQ(file_names_in(dir.path()),
              (std::vector<std::string>{"meeting_micsplit.m4a", "meeting_syssplit.m4a"}));
}

TEST(TranscribeAudioTest, ProgressReachesTheHeadlessTransportBeforeTheAnswer) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = answer("x", 1)});
    TempDir root;
    const auto file = make_m4a(root / "talk.m4a");
    // One request on one line; the id is what marks its answer among the events on standard
    // output.
    const json request = {
        {"id", 1}, {"cmd", "transcribe_audio"}, {"args", transcribe_args(cloud, file, 0.1)}};
    const auto result = testing::run_app(root.path(), {"--headless"}, request.dump() + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.stderr_data;

    // Events and the answer go into one list in the order they were printed, which is what makes
    // their order testable.
    std::vector<json> seen;
    for (const auto& line : testing::json_lines(result.stdout_data)) {
        if (line.value("event", "") == "transcription-progress") seen.push_back(line["payload"]);
        // A failed answer is added whole, so that the comparison below prints the error.
        if (line.contains("id")) seen.push_back(line.contains("ok") ? json("answer") : line);
    }
    EXPECT_EQ(seen, (std::vector<json>{progress(0, 3), progress(1, 3), progress(2, 3),
                                       progress(3, 3), "answer"}));
}

constexpr const char* kLiveAnswer =
    R"({"text":"heard","segments":[{"start":1,"end":2,"text":"heard"}]})";

TEST(LiveTranscriptionCommandsTest, AreOffUnlessTurnedOnWhereAServiceCharges) {
    TestCore core;
    // This core's account API is a remote address, whose service charges for audio.
    EXPECT_EQ(core.ok("apply_live_transcription_settings", json::object()), false);
    EXPECT_EQ(core.ok("apply_live_transcription_settings", {{"enabled", nullptr}}), false);
    // The command answers whether live transcription is on after the call.
    EXPECT_EQ(core.ok("apply_live_transcription_settings", {{"enabled", true}}), true);
    EXPECT_EQ(core.ok("apply_live_transcription_settings", {{"enabled", false}}), false);
}

TEST(LiveTranscriptionCommandsTest, ARecordingsLiveTextIsFinishedAtStopAndGoesWithItsDiscard) {
    TestCore core;
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = kLiveAnswer});
    const fs::path track = core.temp_dir() / "taliro_companion_live.wav";
    const fs::path source = core.temp_dir() / "source.wav";
    // The half-second pause lies between two stretches of noise, which gives the track two
    // segments and so two requests.
    testing::make_track_source(source,
                               {{Piece::Noise, 20}, {Piece::Silence, 0.5}, {Piece::Noise, 15}});
    testing::record_track(source, track);
    const json start = {{"path", track.string()},
                        {"track", "microphone"},
                        {"startedAtEpochMs", 1},
                        {"provider", "taliro-cloud"},
                        {"model", "transcribing"},
                        {"apiKey", "sk-test"},
                        {"endpoint", cloud.base_url() + "/v1"}};

    // Starting while the feature is off is not an error: it answers false and starts nothing, as
    // the finish after it confirms.
    EXPECT_EQ(core.ok("start_live_transcription", start), false) << "off until turned on";
    EXPECT_EQ(core.error("finish_live_transcription", {{"path", track.string()}})["type"],
              "ValidationError");
    core.ok("apply_live_transcription_settings", {{"enabled", true}});
    // A path in the directory above the core's own, which the start must refuse.
    json outside = start;
    outside["path"] = source.parent_path().parent_path().string() + "/elsewhere.wav";
    EXPECT_EQ(core.error("start_live_transcription", outside)["type"], "ValidationError");
    json speaker = start;
    // The label is checked too; the accepted ones used in these tests are "microphone" and
    // "system".
    speaker["track"] = "speaker";
    EXPECT_EQ(core.error("start_live_transcription", speaker)["type"], "ValidationError");

    EXPECT_EQ(core.ok("start_live_transcription", start), true);
    // The finish answers when both segments have their text, which gives the same word twice.
    const json transcript = core.ok("finish_live_transcription", {{"path", track.string()}});
    EXPECT_EQ(transcript["text"], "heard\n\nheard");
    EXPECT_TRUE(fs::exists(live_sidecar_path(track)));

    // Discarding a recording takes its sidecar along, so that no text outlives the audio it came
    // from.
    core.ok("delete_temp_audio", {{"path", track.string()}});
    EXPECT_FALSE(fs::exists(track));
    EXPECT_FALSE(fs::exists(live_sidecar_path(track)));
}

// Both segments of a track get this same answer, so a track's text is the word twice. The triple
// braces around the segment make a list holding one object.
StandInAnswer saying(std::string_view text) {
    return {.body = json{{"text", text}, {"segments", {{{"start", 1}, {"end", 2}, {"text", text}}}}}
                        .dump()};
}

// A track of 35 s whose pause at 20 s closes one segment while it is recorded.
fs::path recorded_track(const TestCore& core, std::string_view name) {
    const fs::path source = core.temp_dir() / (std::string(name) + "_source.wav");
    testing::make_track_source(source,
                               {{Piece::Noise, 20}, {Piece::Silence, 0.5}, {Piece::Noise, 15}});
    const fs::path track = core.temp_dir() / ("taliro_companion_" + std::string(name) + ".wav");
    testing::record_track(source, track);
    // Leaves the track alone under its recording name; the source was needed just to make it.
    fs::remove(source);
    return track;
}

// Each track can be given a cloud of its own, so that its requests can be counted apart.
json live_start(const fs::path& track, std::string_view label, const StandInCloud& cloud) {
    return {{"path", track.string()},
            {"track", label},
            {"startedAtEpochMs", 1},
            {"provider", "taliro-cloud"},
            {"model", "transcribing"},
            {"apiKey", "sk-test"},
            {"endpoint", cloud.base_url() + "/v1"}};
}

// Tells whether the tracks discarded while a request was under way have come to rest. The list is
// shared with the core's threads and is read under its mutex. An empty list counts as ended, so
// this is meant to be asked after the discard, not before.
bool every_abandoned_track_ended(TestCore& core) {
    auto& state = core.core().context().live_transcription;
    std::lock_guard lock(state.mutex);
    for (const auto& live : state.abandoned)
        if (!live->ended()) return false;
    return true;
}

TEST(LiveTranscriptionCommandsTest, ADiscardWaitsForNoAnswerAndLeavesNoSidecarBehind) {
    TestCore core;
    StandInCloud cloud;
    // The answer is held back until the test releases it, which keeps the first request in flight
    // for as long as the discard is watched.
    cloud.route("POST", kPath, StandInAnswer{.body = "{}", .held = true});
    const fs::path track = recorded_track(core, "discarded");
    core.ok("apply_live_transcription_settings", {{"enabled", true}});
    ASSERT_EQ(core.ok("start_live_transcription", live_start(track, "microphone", cloud)), true);
    // Waits for the request to arrive; a discard before that would not meet a request in flight.
    ASSERT_TRUE(testing::wait_until([&] { return cloud.requests().size() == 1; }, 60s));
    ASSERT_TRUE(fs::exists(live_sidecar_path(track)));

    // Runs on another thread, so that a discard that blocks cannot block the test, which still has
    // to release the answer.
    auto discarded = std::async(std::launch::async, [&] {
        return core.call("delete_temp_audio", {{"path", track.string()}});
    });
    const bool returned = discarded.wait_for(30s) == std::future_status::ready;
    // The service answers only now, after the discard.
    cloud.release_held();
    // Only noted after the release: stopping the test before it would leave the discard waiting
    // for an answer that never comes.
    EXPECT_TRUE(returned) << "the discard waited for the request in flight";
    discarded.get();
    EXPECT_FALSE(fs::exists(track));
    EXPECT_FALSE(fs::exists(live_sidecar_path(track)));

    // The late answer has to be dealt with before the sidecar is looked for again; checking sooner
    // could pass before the file was written.
    ASSERT_TRUE(testing::wait_until([&] { return every_abandoned_track_ended(core); }, 60s));
    EXPECT_FALSE(fs::exists(live_sidecar_path(track))) << "the late answer wrote it again";
    // The track had a second segment as well, and after the discard it was not sent.
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST(LiveTranscriptionCommandsTest, AMeetingsTracksFinishTogetherOnTheTimeLineOfTheirMix) {
    TestCore core;
    // Two clouds with different words show that each track's audio goes to its own service and
    // comes back under its own name.
    StandInCloud mine;
    StandInCloud theirs;
    mine.route("POST", kPath, saying("mine"));
    theirs.route("POST", kPath, saying("theirs"));
    const fs::path microphone = recorded_track(core, "meeting_microphone");
    const fs::path system = recorded_track(core, "meeting_system");
    const json meeting = {
        {"micPath", microphone.string()}, {"systemPath", system.string()}, {"sysLeadMs", 0}};

    core.ok("apply_live_transcription_settings", {{"enabled", true}});
    ASSERT_EQ(core.ok("start_live_transcription", live_start(microphone, "microphone", mine)),
              true);
    // Both tracks must be live for a joint finish. The refusal leaves the microphone's running,
    // since it is finished below.
    EXPECT_EQ(core.error("finish_live_meeting_transcription", meeting)["type"], "ValidationError")
        << "the system track was not transcribed while it was recorded";
    ASSERT_EQ(core.ok("start_live_transcription", live_start(system, "system", theirs)), true);

    // The lead is how many milliseconds the system track began before the microphone, and its
    // times move the opposite way: 1500 gives -1.5 s, and -2000 gives 2 s. A lead of 40,000 moves
    // nothing.
    const struct {
        const char* name;
        std::int64_t sys_lead_ms;
        double shift;  // seconds the system track's times move
    } cases[] = {
        {"the system track began first", 1500, -1.5},
        {"the microphone began first", -2000, 2.0},
        {"an offset too large to be true is ignored, as the mix ignores it", 40'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json args = meeting;
        args["sysLeadMs"] = c.sys_lead_ms;
        // The same meeting is finished three times with different leads, so the stored times must
        // stay unshifted and the offset be applied anew to each answer.
        const json both = core.ok("finish_live_meeting_transcription", args);
        EXPECT_EQ(both["microphone"]["text"], "mine\n\nmine");
        EXPECT_EQ(both["other"]["text"], "theirs\n\ntheirs");
        ASSERT_EQ(both["microphone"]["segments"].size(), 2u);
        ASSERT_EQ(both["other"]["segments"].size(), 2u);
        // Both tracks were made alike and got the same times from their services, so the
        // difference between them is the shift alone.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_DOUBLE_EQ(both["other"]["segments"][i]["start"].get<double>(),
                             both["microphone"]["segments"][i]["start"].get<double>() + c.shift);
    }
    // Two requests in all, although the meeting was finished three times: the later calls reuse
    // the text.
    EXPECT_EQ(mine.requests().size(), 2u) << "each segment is sent once";
    EXPECT_EQ(theirs.requests().size(), 2u);

    // The mix replaces both tracks, and their live transcripts go with them.
    core.ok("mix_meeting_audio", meeting);
    EXPECT_FALSE(fs::exists(live_sidecar_path(microphone)));
    EXPECT_FALSE(fs::exists(live_sidecar_path(system)));
    // With the tracks gone there is nothing left to finish, so the same call that succeeded before
    // is now refused.
    EXPECT_EQ(core.error("finish_live_meeting_transcription", meeting)["type"], "ValidationError");
}

}  // namespace
}  // namespace taliro
