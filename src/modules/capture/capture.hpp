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
#include "base/wire.hpp"
#include "modules/capture/capture_wakeups.hpp"
#include "modules/capture/level_meter.hpp"
#include "modules/capture/wav_writer.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::capture {

// A capture that ended before it was stopped: its device went, or its file could take no more.
// The file was closed complete at that moment.
struct EarlyEnd {
    std::string message;            // a complete sentence saying what happened
    std::uint64_t recorded_ms = 0;  // how long the audio in the file lasts

    static constexpr auto kWire =
        wire_record("CaptureEndedEarly", field("message", &EarlyEnd::message),
                    field("recordedMs", &EarlyEnd::recorded_ms));
};

// The result of a finished capture.
struct CaptureStats {
    std::uint64_t sample_count = 0;  // every channel's samples written
    float peak = 0.0f;               // largest magnitude, full scale being 1.0
    std::uint64_t duration_ms = 0;   // how long the audio in the file lasts
    std::optional<EarlyEnd> ended_early;
};

// What the capture thread, the audio callbacks and the capture's owner share. Callbacks hold the
// lock for one buffer; the thread holds it to install the writer and to take it out at the end.
// The level meter is read without the lock.
struct SharedWriter {
    std::mutex mutex;
    std::optional<WavWriter> writer;  // none once the file has been closed
    std::error_code write_error;      // why the file stopped taking samples, once it has
    bool file_full = false;           // it stopped because it holds all it can
    std::uint64_t sample_count = 0;
    float peak = 0.0f;
    LevelMeter meter;
    CaptureWakeups wakeups;
};

// The data callbacks: one buffer of interleaved samples into the file. They run on the audio
// thread, so they allocate nothing and log nothing. The first failed write stops the file
// taking samples and wakes the capture thread to end the capture.
void write_f32_buffer(SharedWriter& shared, std::span<const float> samples);
void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples);

// What a capture records, which decides the texts of its failures.
enum class CaptureTarget : std::uint8_t { SystemAudio, Microphone };

// Finds the device to record, on the capture thread; the error says what is missing.
using DeviceFinder = std::function<tl::expected<std::unique_ptr<CaptureDevice>, std::string>()>;

// Whom a capture tells, from its own thread (never the audio thread), what happened while it
// recorded. Either may be empty.
struct CaptureObserver {
    // A capture that follows the default now records from this device, into the same file.
    std::function<void(const DeviceLabel&)> switched;
    // The capture ended before it was stopped; told once, after the file was closed.
    std::function<void(const EarlyEnd&)> ended;
};

struct CaptureSource {
    CaptureTarget target;
    DeviceFinder find_device;
    CaptureObserver observer;

    // What the system's default output device plays.
    static CaptureSource default_output(std::shared_ptr<AudioHost> host);
    // What the output device of that name plays; the capture ends when it goes.
    static CaptureSource output(std::shared_ptr<AudioHost> host, std::string name);
    // The input device of that name; the capture ends when it goes.
    static CaptureSource input(std::shared_ptr<AudioHost> host, std::string name);
    // The default input device, followed to wherever the default goes.
    static CaptureSource default_input(std::shared_ptr<AudioHost> host);
};

// How long start() and stop() wait for the capture thread, and how much the file may hold.
struct CaptureLimits {
    std::chrono::milliseconds start{15'000};
    std::chrono::milliseconds stop{10'000};
    std::uint64_t max_data_bytes = kMaxWavDataBytes;
};

using StatsMessage = tl::expected<CaptureStats, std::string>;

// One running capture. Its thread records until stop(), or until the device or the file fails,
// which closes the file at once and tells the source's observer.
class ActiveCapture {
  public:
    // Starts a capture thread and waits until it records, at most `limits.start`.
    static tl::expected<ActiveCapture, std::string> start(std::filesystem::path path,
                                                          CaptureSource source,
                                                          CaptureLimits limits = {});

    ActiveCapture(ActiveCapture&&) noexcept = default;
    ActiveCapture& operator=(ActiveCapture&&) = delete;
    // Without stop(), ends the capture all the same and waits for its thread, at most the stop
    // time-out, so that the thread tells its observer nothing afterwards.
    ~ActiveCapture();

    // Ends the capture and waits for its result, at most the stop time-out. A capture that
    // ended early answers its stats with `ended_early` set.
    tl::expected<CaptureStats, std::string> stop() &&;

    const std::filesystem::path& path() const { return m_path; }
    // Milliseconds since the Unix epoch, on the wall clock, at which the first sample was
    // recorded; every capture is dated on this one clock.
    std::uint64_t started_at_epoch_ms() const { return m_started_at_epoch_ms; }
    // The peak of roughly the last 50 to 100 ms; never waits for the audio thread.
    float level() const { return m_shared->meter.level(); }

  private:
    ActiveCapture(CaptureTarget target, OneShotReceiver<StatsMessage> stats,
                  std::shared_ptr<SharedWriter> shared, std::filesystem::path path,
                  std::uint64_t started_at_epoch_ms, std::chrono::milliseconds stop_timeout);

    CaptureTarget m_target;
    OneShotReceiver<StatsMessage> m_stats;
    std::shared_ptr<SharedWriter> m_shared;  // none once stopped or moved from
    std::filesystem::path m_path;
    std::uint64_t m_started_at_epoch_ms;
    std::chrono::milliseconds m_stop_timeout;
};

}  // namespace taliro::capture
