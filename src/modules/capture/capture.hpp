#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "base/one_shot_channel.hpp"
#include "modules/capture/level_meter.hpp"
#include "modules/capture/wav_writer.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::capture {

// The result of a finished capture.
struct CaptureStats {
    std::uint64_t sample_count = 0;  // every channel's samples counted
    float peak = 0.0f;               // largest magnitude, full scale being 1.0
    std::uint64_t duration_ms = 0;   // how long the recorded audio lasts
};

// What the capture thread and the audio callbacks share. Callbacks hold the lock for one
// buffer; the thread holds it to install the writer and to take it out at the end. The level
// meter is read without the lock.
struct SharedWriter {
    std::mutex mutex;
    std::optional<WavWriter> writer;  // none once the file has been closed
    std::uint64_t sample_count = 0;
    float peak = 0.0f;
    std::uint64_t samples_per_second = 0;  // every channel counted; 0 until the format is known
    LevelMeter meter;
};

// The data callbacks: one buffer of interleaved samples into the file. They run on the audio
// thread, so they allocate nothing and log nothing; a failed write is skipped.
void write_f32_buffer(SharedWriter& shared, std::span<const float> samples);
void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples);

// What is recorded, which decides the texts of its failures.
enum class CaptureKind : std::uint8_t { SystemAudio, Microphone };

// Finds the device to record, on the capture thread; the error says what is missing.
using DeviceFinder = std::function<tl::expected<std::unique_ptr<CaptureDevice>, std::string>()>;

struct CaptureSource {
    CaptureKind kind;
    DeviceFinder find_device;

    // What the system's default output device plays.
    static CaptureSource default_output(std::shared_ptr<AudioHost> host);
    // The input device of that name.
    static CaptureSource input(std::shared_ptr<AudioHost> host, std::string name);
};

// How long start() and stop() wait for the capture thread.
struct CaptureTimeouts {
    std::chrono::milliseconds start{15'000};
    std::chrono::milliseconds stop{10'000};
};

using ReadyMessage = tl::expected<std::uint64_t, std::string>;
using StatsMessage = tl::expected<CaptureStats, std::string>;

// Records `source` into a 16-bit WAV file at `path`. Sends the time of the first sample (or why
// it could not start, having removed any file it began) on `ready`, records until `stop`
// receives its message or is closed, then closes the file and sends the result on `stats`.
void capture_thread(std::filesystem::path path, CaptureSource source,
                    std::shared_ptr<SharedWriter> shared, OneShotSender<ReadyMessage> ready,
                    OneShotReceiver<std::monostate> stop, OneShotSender<StatsMessage> stats);

// One running capture. Destroying it without stop() also makes its thread close the file.
class ActiveCapture {
  public:
    // Starts a capture thread and waits until it records, at most `timeouts.start`.
    static tl::expected<ActiveCapture, std::string> start(std::filesystem::path path,
                                                          CaptureSource source,
                                                          CaptureTimeouts timeouts = {});

    // Ends the capture and waits for its result, at most the stop time-out.
    tl::expected<CaptureStats, std::string> stop() &&;

    const std::filesystem::path& path() const { return m_path; }
    // Milliseconds since the Unix epoch, on the wall clock, at which the first sample was
    // recorded; every capture is dated on this one clock.
    std::uint64_t started_at_epoch_ms() const { return m_started_at_epoch_ms; }
    // The peak of roughly the last 50 to 100 ms; never waits for the audio thread.
    float level() const { return m_shared->meter.level(); }

  private:
    ActiveCapture(CaptureKind kind, OneShotSender<std::monostate> stop,
                  OneShotReceiver<StatsMessage> stats, std::shared_ptr<const SharedWriter> shared,
                  std::filesystem::path path, std::uint64_t started_at_epoch_ms,
                  std::chrono::milliseconds stop_timeout);

    CaptureKind m_kind;
    OneShotSender<std::monostate> m_stop;
    OneShotReceiver<StatsMessage> m_stats;
    std::shared_ptr<const SharedWriter> m_shared;
    std::filesystem::path m_path;
    std::uint64_t m_started_at_epoch_ms;
    std::chrono::milliseconds m_stop_timeout;
};

}  // namespace taliro::capture
