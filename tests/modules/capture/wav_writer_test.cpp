/*
 * Checks the WAV writer against files on the disk: what the header says before, during and after a
 * recording, and what is left when a write fails or the size limit is reached. The usual path is
 * to create a writer, add samples one at a time, finalize it and read the file back with a
 * separate reader. Expected header values are computed from the layout and the header length found
 * in the file, so they do not depend on a fixed header size. Two tests also run ffprobe or ffmpeg,
 * which must be installed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/capture/wav_writer.hpp"
#include "platform/child_process.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro::capture {
namespace {

using testing::read_wav;
using testing::TempDir;

TEST(WavWriterTest, HeaderAfterFinalizeDescribesTheSamplesForAnyLayout) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t sample_rate;
    };
    for (const Case c : {Case{1, 8000}, Case{2, 44100}, Case{6, 48000}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        TempDir dir;
        const auto path = dir / "out.wav";
        auto writer =
            WavWriter::create(path, {.channels = c.channels, .sample_rate = c.sample_rate});
        ASSERT_TRUE(writer) << writer.error();
        // One second of frames, so that the buffer is flushed several times.
        std::vector<std::int16_t> written;
        // The product stays below 2^32 even for 288,000 samples, and the cast keeps its low 16
        // bits, so the values jump over the whole range and a lost or swapped sample shows up.
        for (std::uint32_t i = 0; i < c.sample_rate * c.channels; ++i)
            written.push_back(static_cast<std::int16_t>(i * 7919));
        // The two extremes sit at the ends, where a dropped first or last sample would be noticed.
        written.front() = -32768;
        written.back() = 32767;
        // The two results read in opposite ways: write_sample returns an error code, which is
        // false on success, while finalize returns an expected, which is true on success.
        for (const auto sample : written) ASSERT_FALSE(writer->write_sample(sample));
        ASSERT_TRUE(writer->finalize());

        const auto wav = read_wav(path);
        ASSERT_TRUE(wav);
        const std::uint32_t data_size = c.sample_rate * c.channels * 2;
        // The RIFF size leaves out the 8 bytes of its own tag and length field, so it is the rest
        // of the header plus the data.
        EXPECT_EQ(wav->riff_size, wav->header_size - 8 + data_size);
        EXPECT_EQ(wav->format_tag, 1);
        EXPECT_EQ(wav->channels, c.channels);
        EXPECT_EQ(wav->sample_rate, c.sample_rate);
        EXPECT_EQ(wav->byte_rate, c.sample_rate * c.channels * 2);
        EXPECT_EQ(wav->block_align, c.channels * 2);
        EXPECT_EQ(wav->bits_per_sample, 16);
        EXPECT_EQ(wav->data_size, data_size);
        EXPECT_EQ(wav->samples, written);

        // A reader of its own agrees: one second of 16-bit PCM in that layout.
        const auto probe =
            run_process({.argv = {"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_name,channels,sample_rate,duration_ts", "-of",
                                  "json", path.string()}});
        ASSERT_TRUE(probe && probe->succeeded()) << (probe ? probe->stderr_data : probe.error());
        // ffprobe gives the sample rate as a string but the channels as a number. For PCM the
        // duration counts ticks of one sample period, so one second equals the sample rate.
        const auto stream = nlohmann::json::parse(probe->stdout_data)["streams"][0];
        EXPECT_EQ(stream["codec_name"], "pcm_s16le");
        EXPECT_EQ(stream["channels"], c.channels);
        EXPECT_EQ(stream["sample_rate"], std::to_string(c.sample_rate));
        EXPECT_EQ(stream["duration_ts"], c.sample_rate);
    }
}

TEST(WavWriterTest, HeaderIsReadableBeforeFinalizeAndCompletedWhenDropped) {
    TempDir dir;
    const auto path = dir / "out.wav";
    {
        auto writer = WavWriter::create(path, {.channels = 2, .sample_rate = 44100});
        ASSERT_TRUE(writer);
        // Read while the writer is open and before any sample, so creating the writer must already
        // put a complete header on the disk.
        const auto early = read_wav(path);
        ASSERT_TRUE(early);
        EXPECT_EQ(early->data_size, 0u);
        for (int i = 0; i < 10; ++i) ASSERT_FALSE(writer->write_sample(100));
    }
    // The writer went out of scope without finalize, so its destructor has to write out the 10
    // buffered samples and set the data size to 20 bytes.
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->data_size, 20u);
    EXPECT_EQ(wav->samples, std::vector<std::int16_t>(10, 100));
}

// What a killed process leaves: the header counts every sample on the disk, and the disk is at
// most one second behind, whatever the layout.
TEST(WavWriterTest, WhileRecordingTheFileIsAtMostOneSecondBehindAndItsHeaderCurrent) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t sample_rate;
    };
    for (const Case c : {Case{1, 8000}, Case{2, 44100}, Case{6, 48000}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        TempDir dir;
        const auto path = dir / "out.wav";
        auto writer =
            WavWriter::create(path, {.channels = c.channels, .sample_rate = c.sample_rate});
        ASSERT_TRUE(writer);
        const std::uint32_t per_second = c.sample_rate * c.channels;
        // Two and a half seconds of samples: 20,000 for mono at 8000 Hz. At least one and a half
        // seconds, 12,000 samples, must then be on the disk while the writer is still open.
        for (std::uint32_t i = 0; i < per_second * 5 / 2; ++i)
            ASSERT_FALSE(writer->write_sample(static_cast<std::int16_t>(i)));

        const auto wav = read_wav(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->data_size, wav->samples.size() * 2);
        EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
        EXPECT_GE(wav->samples.size(), per_second * 3 / 2);
    }
}

// The start chunk is how a recovered meeting finds out how its two tracks line up.
TEST(WavWriterTest, TheStartStampIsReadBackOnlyFromAFileThatCarriesOne) {
    TempDir dir;
    const auto stamped = dir / "stamped.wav";
    const auto unstamped = dir / "unstamped.wav";
    for (const auto& path : {stamped, unstamped}) {
        auto writer = WavWriter::create(path, {.channels = 1, .sample_rate = 16000});
        ASSERT_TRUE(writer);
        // The stamp goes in before the first sample.
        if (path == stamped) ASSERT_FALSE(writer->stamp_start(1'765'800'000'123));
        // At 16 kHz this is 1.25 seconds, more than the file may lag behind, so samples reach the
        // disk before finalize and the stamp has to survive that.
        for (int i = 0; i < 20'000; ++i) ASSERT_FALSE(writer->write_sample(0));
        ASSERT_TRUE(writer->finalize());
    }
    const auto foreign = dir / "foreign.wav";
    const auto made =
        run_process({.argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.2",
                              "-metadata", "title=x", foreign.string()}});
    ASSERT_TRUE(made && made->succeeded());
    // A start chunk cut off before its milliseconds.
    testing::write_bytes(dir / "cut.wav", std::string_view("RIFF\x10\0\0\0WAVEstrt\x08\0\0\0", 20));

    EXPECT_EQ(read_start_stamp(stamped), 1'765'800'000'123u);
    EXPECT_EQ(read_wav(stamped)->start_stamp, 1'765'800'000'123u);
    // Each of these reads as no stamp rather than a wrong one: a file never stamped, one from
    // another program with metadata of its own, one that ends right after announcing 8 bytes of
    // stamp, and one that does not exist.
    for (const auto& path : {unstamped, foreign, dir / "cut.wav", dir / "absent.wav"}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_FALSE(read_start_stamp(path));
    }
}

TEST(WavWriterTest, FailuresCarryTheOperatingSystemsText) {
    TempDir dir;
    const auto missing =
        WavWriter::create(dir / "absent" / "out.wav", {.channels = 2, .sample_rate = 48000});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    // Opening /dev/full succeeds and writing to it fails, so this error shows that create itself
    // writes the header out and does not wait for the first sample.
    const auto full = WavWriter::create("/dev/full", {.channels = 2, .sample_rate = 48000});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "No space left on device");
}

// A disk that fills up during a recording: the failure is reported when the file is closed, and
// the header still describes the samples that reached the disk.
TEST(WavWriterTest, AWriteFailureIsReportedAndTheHeaderMatchesWhatWasWritten) {
    TempDir dir;
    const auto path = dir / "out.wav";
    auto writer = WavWriter::create(path, {.channels = 2, .sample_rate = 48000});
    ASSERT_TRUE(writer);

    // An odd limit, so that the last write is cut inside a frame.
    constexpr rlim_t kFileLimit = 100'003;
    std::error_code first_failure;
    // A default expected counts as success, so the later check passes only if finalize really
    // stored a failure.
    tl::expected<void, std::string> finalized;
    {
        // The limit holds only inside this block. The writer has to be finalized under it, and the
        // file is read back without it. The loop offers 400,000 bytes, four times what fits.
        const testing::FileSizeLimit full_disk(kFileLimit);
        for (int i = 0; i < 200'000 && !first_failure; ++i) first_failure = writer->write_sample(1);
        finalized = writer->finalize();
    }

    EXPECT_EQ(first_failure, std::errc::file_too_large);
    ASSERT_FALSE(finalized);
    EXPECT_EQ(finalized.error(), "File too large");
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    // A stereo frame takes 4 bytes, and the header counts whole frames only. With a 44-byte
    // header, for example, 99,959 bytes would be left for data and 99,956 would be counted.
    const std::uint32_t on_disk = kFileLimit - wav->header_size;
    EXPECT_EQ(wav->data_size, on_disk - on_disk % 4);
    EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
}

// A file at its size limit takes no more samples, says so, and closes as a complete WAV of the
// whole frames that fit.
TEST(WavWriterTest, AFullFileRefusesMoreSamplesAndClosesCompleteUnderItsLimit) {
    struct Case {
        std::uint16_t channels;
        std::uint64_t limit;
        std::uint32_t data_size;
    };
    // The limit is rounded down to whole frames: 1003 bytes hold 250 stereo frames of 4 bytes, and
    // 1000 bytes hold 166 three-channel frames of 6, which is 996.
    for (const Case c : {Case{2, 1000, 1000}, Case{2, 1003, 1000}, Case{3, 1000, 996}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, limit " + std::to_string(c.limit));
        TempDir dir;
        const auto path = dir / "out.wav";
        auto writer = WavWriter::create(
            path, {.channels = c.channels, .sample_rate = 100, .max_data_bytes = c.limit});
        ASSERT_TRUE(writer) << writer.error();
        std::int16_t next = 0;
        std::error_code refused;
        // Only accepted samples advance the counter, so each sample's value equals its index in
        // the file. The bound of 2000 ends the loop if the writer never refuses.
        while (!refused && next < 2000) {
            refused = writer->write_sample(next);
            if (!refused) ++next;
        }
        EXPECT_EQ(refused, std::errc::file_too_large);
        EXPECT_EQ(writer->write_sample(0), std::errc::file_too_large);
        // Reaching the limit is no failure, so finalize succeeds here, unlike after a failed
        // write.
        ASSERT_TRUE(writer->finalize());
        // At 100 frames per second a frame lasts 10 ms, so 250 frames make 2500 ms and 166 make
        // 1660.
        EXPECT_EQ(writer->written_ms(), c.data_size / (2 * c.channels) * 10);

        const auto wav = read_wav(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->data_size, c.data_size);
        EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
        ASSERT_EQ(wav->samples.size(), c.data_size / 2);
        for (std::size_t i = 0; i < wav->samples.size(); ++i)
            ASSERT_EQ(wav->samples[i], static_cast<std::int16_t>(i));
    }
}

}  // namespace
}  // namespace taliro::capture
