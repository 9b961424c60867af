#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace taliro {

namespace detail {

template <typename T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> message;
    bool sender_gone = false;
};

}  // namespace detail

// The sending end of a channel that carries one message. Destroying it without sending closes
// the channel, which wakes the receiver.
template <typename T>
class OneShotSender {
  public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~OneShotSender() { close(); }

    // Hands the message over; a message nobody receives any more is simply dropped.
    void send(T message) {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->message.emplace(std::move(message));
        }
        close();
    }

  private:
    void close() {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->sender_gone = true;
        }
        m_state->changed.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> m_state;
};

// The receiving end of a channel that carries one message.
template <typename T>
class OneShotReceiver {
  public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state)) {}

    // The message, once it has arrived; nullopt when the sender went away without one.
    std::optional<T> receive() {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->sender_gone; });
        return std::move(m_state->message);
    }

    // As receive(), but also nullopt when nothing has arrived within `limit`.
    std::optional<T> receive_for(std::chrono::steady_clock::duration limit) {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, limit, [this] { return m_state->sender_gone; });
        return std::move(m_state->message);
    }

  private:
    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot_channel() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace taliro
