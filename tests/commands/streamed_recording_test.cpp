/*
 * Drives a recording that a page sends piece by piece through its commands: start gives a path,
 * append adds base64 PCM under that path with a sequence number counted from 0, and finish closes
 * it and answers with the duration. The path is the handle that ties the calls together, and the
 * sequence must rise by one with each accepted piece. The tests read the WAV back from disk
 * between calls, since the file has to be valid after each piece and unchanged after a refused
 * one. The last test hands an unfinished file to a second core and expects it to be offered for
 * recovery.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "error/taliro_error.hpp"
#include "support/base64_text.hpp"
#include "support/test_core.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestCore;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr std::uint32_t kRate = 16000;

// `count` samples of a ramp that starts at `first`, so that a piece written twice, dropped or
// out of place shows in the file.
std::vector<std::int16_t> ramp(int first, int count) {
    // The cast wraps for values beyond 16 bits, as in the piece of 160,001 samples below, where
    // only the number of bytes matters.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(first + i);
    return samples;
}

// Writes the low byte of each sample first, the order WAV data uses, whatever the byte order of
// the machine. The sample -1500 is 0xFA24 and becomes the bytes 24 FA.
std::string pcm_base64(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    for (const auto sample : samples) {
        bytes.push_back(static_cast<char>(sample & 0xFF));
        bytes.push_back(static_cast<char>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
    }
    return testing::to_base64(bytes);
}

// A file that cannot be opened gives an empty string, not an error.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

json start(TestCore& core, std::uint32_t rate = kRate) {
    return core.ok("start_streamed_recording", {{"sampleRate", rate}});
}

// Builds the arguments of append_streamed_recording and sends nothing; the caller passes them to
// core.ok or core.error.
json append(const std::string& path, std::uint32_t sequence, const std::string& pcm) {
    return {{"path", path}, {"sequence", sequence}, {"pcmBase64", pcm}};
}

// Each piece is on disk, under a complete header, as soon as its call answers: a process killed
// between two pieces leaves a WAV holding every piece sent.
TEST(StreamedRecordingTest, EveryPieceLeavesAValidWavDatedLikeTheCoresCaptures) {
    TestCore core;
    // Taken before the start so that, with the second reading below, it brackets the time the core
    // reports.
    const auto before = now_ms();
    const auto started = start(core);
    const std::string path = started["path"];
    EXPECT_EQ(fs::path(path).parent_path(), core.temp_dir());
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                                 std::regex("taliro_companion_[0-9a-f-]{36}\\.wav")))
        << path;
    // The file holds recorded speech, so its owner alone may read or write it.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto stamp = started["startedAtEpochMs"].get<std::uint64_t>();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, now_ms());

    std::vector<std::int16_t> sent;
    for (int piece = 0; piece < 3; ++piece) {
        // The pieces start at -1500, -500 and 500 and hold 8000, 8001 and 8002 samples. Negative
        // values exercise the sign, and the unequal lengths show up a size computed from a fixed
        // piece length.
        const auto samples = ramp(piece * 1000 - 1500, 8000 + piece);
        EXPECT_EQ(core.ok("append_streamed_recording",
                          append(path, static_cast<std::uint32_t>(piece), pcm_base64(samples))),
                  nullptr);
        sent.insert(sent.end(), samples.begin(), samples.end());
        const auto wav = testing::read_wav(path);
        ASSERT_TRUE(wav) << "after piece " << piece;
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->sample_rate, kRate);
        EXPECT_EQ(wav->bits_per_sample, 16);
        EXPECT_EQ(wav->data_size, sent.size() * 2);
        // The RIFF size leaves out the 8 bytes of the tag and of the size field itself, so it has
        // to be rewritten as the file grows.
        EXPECT_EQ(wav->riff_size, fs::file_size(path) - 8);
        EXPECT_EQ(wav->start_stamp, stamp);
        EXPECT_EQ(wav->samples, sent);
    }

    const auto finished = core.ok("finish_streamed_recording", {{"path", path}});
    // 24,003 samples at 16,000 Hz are 1500.19 ms, which the integer division brings down to 1500.
    // The parentheses around the json keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(finished, (json{{"path", path}, {"durationMs", sent.size() * 1000 / kRate}}));
    EXPECT_EQ(testing::read_wav(path)->samples, sent);
    // A finished recording takes no more pieces and cannot be finished twice.
    EXPECT_EQ(
        core.error("append_streamed_recording", append(path, 3, pcm_base64(ramp(0, 2)))).at("type"),
        "ValidationError");
    EXPECT_EQ(core.error("finish_streamed_recording", {{"path", path}}),
              (json{{"type", "ValidationError"},
                    {"message", "No streamed recording is open at " + path}}));
}

// Every refused piece is answered with what is wrong with it and leaves the file as it was; the
// recording then goes on with the piece it was waiting for.
TEST(StreamedRecordingTest, ABadPieceIsRefusedAndChangesNothing) {
    TestCore core;
    const std::string path = start(core)["path"];
    ASSERT_EQ(core.ok("append_streamed_recording", append(path, 0, pcm_base64(ramp(0, 100)))),
              nullptr);
    // Valid as piece 1, so the first three cases fail on their path or sequence alone, and the
    // same piece can be sent successfully at the end.
    const std::string good = pcm_base64(ramp(100, 100));
    const std::string other = (core.temp_dir() / "taliro_companion_other.wav").string();

    struct Case {
        const char* name;
        json args;
        const char* message;  // a regular expression over the whole message
    };
    // The limit is counted in bytes at the recording's rate: 10 s * 16,000 samples * 2 bytes =
    // 320,000. One sample more gives the 320,002 in the message.
    const Case cases[] = {
        {"a recording that is not open", append(other, 1, good),
         "No streamed recording is open at .*taliro_companion_other\\.wav"},
        {"a piece sent again", append(path, 0, good),
         "Piece 0 of the streamed recording arrived out of order: piece 1 was expected"},
        {"a piece skipped", append(path, 2, good),
         "Piece 2 of the streamed recording arrived out of order: piece 1 was expected"},
        {"an odd number of bytes", append(path, 1, testing::to_base64(std::string(201, 'x'))),
         "A piece of 16-bit samples cannot hold an odd number of bytes \\(201\\)"},
        {"more than ten seconds", append(path, 1, pcm_base64(ramp(0, 10 * kRate + 1))),
         "A piece may hold at most 10 seconds of audio \\(320000 bytes\\); this one holds "
         "320002 bytes"},
        {"no base64", append(path, 1, "%%%%"), "Invalid base64 audio data: .*"},
    };
    // Read once before the loop, so a change made by any refused piece would show in that case and
    // in those after it.
    const std::string before = file_bytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = core.error("append_streamed_recording", c.args);
        EXPECT_EQ(error.at("type"), "ValidationError");
        EXPECT_TRUE(std::regex_match(error.at("message").get<std::string>(), std::regex(c.message)))
            << error;
        EXPECT_EQ(file_bytes(path), before);
    }
    EXPECT_FALSE(fs::exists(other));

    // Piece 1 is still the one expected, so the refusals did not advance the sequence. Samples 0
    // to 99 and 100 to 199 then join into one unbroken ramp.
    ASSERT_EQ(core.ok("append_streamed_recording", append(path, 1, good)), nullptr);
    EXPECT_EQ(testing::read_wav(path)->samples, ramp(0, 200));
}

TEST(StreamedRecordingTest, RefusesASampleRateNoMicrophoneDeliversAndMakesNoFile) {
    TestCore core;
    // 7999 and 192001 lie just outside the accepted range; the loop further down shows that 8000
    // and 192000 themselves are accepted.
    for (const std::uint32_t rate : {0u, 7999u, 192001u}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(core.error("start_streamed_recording", {{"sampleRate", rate}}),
                  (json{{"type", "ValidationError"},
                        {"message", "Invalid sample rate: " + std::to_string(rate) + " Hz"}}));
    }
    // Has to come before the accepted rates, whose recordings put files in this directory.
    EXPECT_TRUE(fs::is_empty(core.temp_dir()));
    for (const std::uint32_t rate : {8000u, 44100u, 48000u, 192000u})
        EXPECT_TRUE(start(core, rate).contains("path")) << rate;
}

// What a page that stopped mid-recording (a reload, a killed application) left is a recording
// like any other to the next start: swept, kept and offered with its length.
TEST(StreamedRecordingTest, ARecordingLeftOpenIsOfferedByTheNextStart) {
    TestCore first;
    const std::string path = start(first)["path"];
    for (std::uint32_t piece = 0; piece < 3; ++piece)
        ASSERT_EQ(
            first.ok("append_streamed_recording", append(path, piece, pcm_base64(ramp(0, kRate)))),
            nullptr);
    // Copied without calling finish, so these are the bytes a killed process would leave behind.
    const std::string left = file_bytes(path);
    const auto name = fs::path(path).filename();

    CaptureStderr();
    // The callback puts the file in the new core's own temporary directory under its original
    // name. The stream is a temporary that closes at the end of its statement, so all bytes are
    // written before the callback returns.
    TestCore next(StartMode::Application, testing::kNoCloud, [&](const fs::path& temp) {
        std::ofstream(temp / name, std::ios::binary) << left;
    });
    GetCapturedStderr();
    const auto offer = next.ok("find_recoverable_recording");
    ASSERT_TRUE(offer.is_object()) << offer;
    EXPECT_EQ(offer["path"], (next.temp_dir() / name).string());
    EXPECT_EQ(offer["meeting"], false);
    // Three pieces of 16,000 samples at 16,000 Hz make 3 s.
    EXPECT_NEAR(offer["durationSeconds"].get<double>(), 3.0, 0.05);
}

}  // namespace
}  // namespace taliro
