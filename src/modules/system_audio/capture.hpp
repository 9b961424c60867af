#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "base/one_shot_channel.hpp"
#include "modules/system_audio/wav_writer.hpp"
#include "platform/audio_capture.hpp"

namespace taliro::system_audio {

// The result of a finished capture.
struct CaptureStats {
    std::uint64_t sample_count = 0;  // every channel's samples counted
    float peak = 0.0f;               // largest magnitude, full scale being 1.0
};

// What the capture thread and the audio callbacks share. Callbacks hold the lock for one
// buffer; the thread holds it to install the writer and to take it out at the end.
struct SharedWriter {
    std::mutex mutex;
    std::optional<WavWriter> writer;  // none once the file has been closed
    std::uint64_t sample_count = 0;
    float peak = 0.0f;
};

// The data callbacks: one buffer of interleaved samples into the file. They run on the audio
// thread, so they allocate nothing and log nothing; a failed write is skipped.
void write_f32_buffer(SharedWriter& shared, std::span<const float> samples);
void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples);

// How long start() and stop() wait for the capture thread.
struct CaptureTimeouts {
    std::chrono::milliseconds start{15'000};
    std::chrono::milliseconds stop{10'000};
};

using ReadyMessage = tl::expected<std::uint64_t, std::string>;
using StatsMessage = tl::expected<CaptureStats, std::string>;

// Records what the default output device plays into a 16-bit WAV file at `path`. Sends the start
// time (or why it could not start, having removed any file it began) on `ready`, records until
// `stop` receives its message or is closed, then closes the file and sends the result on `stats`.
void capture_thread(std::filesystem::path path, std::shared_ptr<AudioHost> host,
                    OneShotSender<ReadyMessage> ready, OneShotReceiver<std::monostate> stop,
                    OneShotSender<StatsMessage> stats);

// One running capture. Destroying it without stop() also makes its thread close the file.
class ActiveCapture {
  public:
    // Starts a capture thread and waits until it records, at most `timeouts.start`.
    static tl::expected<ActiveCapture, std::string> start(std::filesystem::path path,
                                                          std::shared_ptr<AudioHost> host,
                                                          CaptureTimeouts timeouts = {});

    // Ends the capture and waits for its result, at most the stop time-out.
    tl::expected<CaptureStats, std::string> stop() &&;

    const std::filesystem::path& path() const { return m_path; }
    // Milliseconds since the Unix epoch at which the recording began.
    std::uint64_t started_at_epoch_ms() const { return m_started_at_epoch_ms; }

  private:
    ActiveCapture(OneShotSender<std::monostate> stop, OneShotReceiver<StatsMessage> stats,
                  std::filesystem::path path, std::uint64_t started_at_epoch_ms,
                  std::chrono::milliseconds stop_timeout);

    OneShotSender<std::monostate> m_stop;
    OneShotReceiver<StatsMessage> m_stats;
    std::filesystem::path m_path;
    std::uint64_t m_started_at_epoch_ms;
    std::chrono::milliseconds m_stop_timeout;
};

}  // namespace taliro::system_audio
