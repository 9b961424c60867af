#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace taliro::cloud_local {

// Lets a fixed number of recognitions run at once, each holding its decoded audio in memory;
// the others wait in the order they came.
class RecognitionQueue {
  public:
    explicit RecognitionQueue(std::size_t at_once) : m_at_once(at_once) {}

    // A turn to recognise: while it lasts, one of the places is taken.
    class Turn {
      public:
        explicit Turn(RecognitionQueue& queue) : m_queue(&queue) {}
        Turn(Turn&& other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn();

      private:
        RecognitionQueue* m_queue;
    };

    // Waits for a place; nothing when `stop` is requested first.
    std::optional<Turn> wait_for_turn(std::stop_token stop);

  private:
    void leave();

    const std::size_t m_at_once;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::size_t m_running = 0;
    std::uint64_t m_next_ticket = 0;
    std::deque<std::uint64_t> m_waiting;
};

}  // namespace taliro::cloud_local
