#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace taliro::capture {

// How loud a recording is right now: the peak magnitude of roughly the last 50 to 100 ms, on the
// scale where full scale is 1.0. The audio thread feeds it and anyone reads it without a lock, so
// that a level trace polled many times a second never holds up the recording.
class LevelMeter {
  public:
    // Sets the length of one window in samples (every channel counted); before that, every
    // buffer is a window of its own.
    void set_window(std::uint64_t samples) { m_window = samples; }

    // With the loudest magnitude of a buffer of `samples` samples. Audio thread only.
    void add(float buffer_peak, std::size_t samples);

    // Shows silence from now on, for a recording whose stream has closed.
    void silence() { m_level.store(0.0f, std::memory_order_relaxed); }

    // The loudest of the window being filled and the one before it, at most 1.0.
    float level() const { return m_level.load(std::memory_order_relaxed); }

  private:
    std::uint64_t m_window = 0;
    std::uint64_t m_filled = 0;  // samples in the window being filled
    float m_current = 0.0f;      // its peak so far
    float m_previous = 0.0f;     // the last full window's peak
    std::atomic<float> m_level{0.0f};
};

}  // namespace taliro::capture
