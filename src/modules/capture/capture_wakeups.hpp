#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/audio_capture.hpp"

namespace taliro::capture {

// What a capture's thread waits for while it records: the stop, or news from the audio thread.
// Posting holds the lock only to set a flag, so the audio thread neither allocates nor waits
// long.
class CaptureWakeups {
  public:
    struct News {
        bool stop = false;
        bool moved = false;                   // the stream was moved to another device
        std::optional<StreamEnd> stream_end;  // the stream stopped for good
        bool writer_stopped = false;          // the file takes no more samples
    };

    void post_stop() {
        post([](News& news) { news.stop = true; });
    }
    void post_moved() {
        post([](News& news) { news.moved = true; });
    }
    void post_stream_end(StreamEnd end) {
        post([end](News& news) { news.stream_end = end; });
    }
    void post_writer_stopped() {
        post([](News& news) { news.writer_stopped = true; });
    }

    // Waits until something was posted and takes it all.
    News wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_news.stop || m_news.moved || m_news.stream_end || m_news.writer_stopped;
        });
        return std::exchange(m_news, News{});
    }

  private:
    template <typename Change>
    void post(Change change) {
        {
            std::lock_guard lock(m_mutex);
            change(m_news);
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    News m_news;
};

}  // namespace taliro::capture
