/*
 * Checks how float and 16-bit buffers end up as 16-bit samples in a WAV file, and which sample
 * count and peak are kept beside it. The tests write buffers through a SharedWriter, look at its
 * counters, then close the file and read the samples back from the disk. The counters are read
 * first, while the writer is still open.
 */
#include <gtest/gtest.h>

#include <limits>

#include "modules/capture/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro::capture {
namespace {

using testing::read_wav;
using testing::TempDir;

// A SharedWriter on a real file, as the capture thread sets it up.
class CallbackFixture {
  public:
    // The checks here and in written() are EXPECT, because ASSERT returns from its function
    // without a value, which neither a constructor nor a function with a result allows.
    CallbackFixture() {
        auto writer = WavWriter::create(m_dir / "out.wav", {.channels = 1, .sample_rate = 48000});
        EXPECT_TRUE(writer);
        shared.writer.emplace(std::move(*writer));
    }

    // Closes the file and returns every sample in it.
    std::vector<std::int16_t> written() {
        // Finalizing comes before reading, so that the samples are all in the file. The writer is
        // gone afterwards, so this can be called once per fixture.
        EXPECT_TRUE(shared.writer->finalize());
        shared.writer.reset();
        return read_wav(m_dir / "out.wav")->samples;
    }

    SharedWriter shared;

  private:
    TempDir m_dir;
};

TEST(SampleConversionTest, FloatSamplesAreClippedScaledAndTruncated) {
    struct Case {
        float input;
        std::int16_t written;
        float peak;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Samples are clipped to -1..1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
    // and is written as 16383. The peak is the magnitude before clipping, so 1.5 stays 1.5. NaN is
    // written as 0 and leaves the peak alone.
    const Case cases[] = {
        {0.0f, 0, 0.0f},       {0.5f, 16383, 0.5f},
        {-0.5f, -16383, 0.5f}, {1.0f, 32767, 1.0f},
        {-1.0f, -32767, 1.0f}, {1.5f, 32767, 1.5f},
        {-2.0f, -32767, 2.0f}, {0.99999f, 32766, 0.99999f},
        {1e-4f, 3, 1e-4f},     {-1e-5f, 0, 1e-5f},
        {nan, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        CallbackFixture fixture;
        write_f32_buffer(fixture.shared, std::span(&c.input, 1));
        EXPECT_EQ(fixture.shared.sample_count, 1u);
        EXPECT_FLOAT_EQ(fixture.shared.peak, c.peak);
        EXPECT_EQ(fixture.written(), std::vector<std::int16_t>{c.written});
    }
}

TEST(SampleConversionTest, IntegerSamplesAreWrittenUnchangedWithPeaksOnTheFullScale) {
    struct Case {
        std::int16_t input;
        float peak;
    };
    // Peaks are divided by 32768, not 32767, so -32768 gives exactly 1.0 and 32767 stays just
    // below it.
    for (const Case c : {Case{-32768, 1.0f}, Case{32767, 32767.0f / 32768.0f}, Case{16384, 0.5f},
                         Case{-1, 1.0f / 32768.0f}, Case{0, 0.0f}}) {
        SCOPED_TRACE(c.input);
        CallbackFixture fixture;
        write_i16_buffer(fixture.shared, std::span(&c.input, 1));
        EXPECT_EQ(fixture.shared.peak, c.peak);
        EXPECT_EQ(fixture.written(), std::vector<std::int16_t>{c.input});
    }
}

TEST(SampleConversionTest, BuffersAddUpAndTheLoudestSampleOfAnyBufferIsThePeak) {
    CallbackFixture fixture;
    const float first[] = {0.1f, -0.7f, std::numeric_limits<float>::quiet_NaN()};
    const float second[] = {0.2f, 0.3f};
    write_f32_buffer(fixture.shared, first);
    write_f32_buffer(fixture.shared, second);
    EXPECT_EQ(fixture.shared.sample_count, 5u);
    EXPECT_FLOAT_EQ(fixture.shared.peak, 0.7f);
    EXPECT_EQ(fixture.written(), (std::vector<std::int16_t>{3276, -22936, 0, 6553, 9830}));
}

TEST(SampleConversionTest, BuffersArrivingAfterTheFileWasClosedAreIgnored) {
    SharedWriter shared;
    const float samples[] = {0.9f, 0.9f};
    write_f32_buffer(shared, samples);
    const std::int16_t loud[] = {-32768};
    write_i16_buffer(shared, loud);
    EXPECT_EQ(shared.sample_count, 0u);
    EXPECT_EQ(shared.peak, 0.0f);
}

}  // namespace
}  // namespace taliro::capture
