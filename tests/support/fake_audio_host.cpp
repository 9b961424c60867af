#include "support/fake_audio_host.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace taliro::testing {

struct FakeAudioHost::State {
    std::mutex mutex;
    std::condition_variable changed;
    Options options;
    bool opens_held = false;
    bool closes_held = false;
    int blocked_opens = 0;
    int closed_streams = 0;
    std::string last_opened;
    // The stream whose play() succeeded and that is not closed yet.
    const DataCallback* playing_data = nullptr;
    const ErrorCallback* playing_error = nullptr;

    template <typename Predicate>
    bool wait(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), predicate);
    }
};

namespace {

using State = FakeAudioHost::State;

class FakeStream final : public CaptureStream {
  public:
    FakeStream(std::shared_ptr<State> state, DataCallback on_data, ErrorCallback on_error)
        : m_state(std::move(state)),
          m_on_data(std::move(on_data)),
          m_on_error(std::move(on_error)) {}

    ~FakeStream() override {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return !m_state->closes_held; });
        if (m_state->playing_data == &m_on_data) {
            m_state->playing_data = nullptr;
            m_state->playing_error = nullptr;
        }
        ++m_state->closed_streams;
        m_state->changed.notify_all();
    }

    tl::expected<std::uint64_t, std::string> play() override {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->options.play_error.empty())
            return tl::unexpected(m_state->options.play_error);
        m_state->playing_data = &m_on_data;
        m_state->playing_error = &m_on_error;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }

  private:
    std::shared_ptr<State> m_state;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
};

class FakeDevice final : public CaptureDevice {
  public:
    FakeDevice(std::shared_ptr<State> state, std::string name)
        : m_state(std::move(state)), m_name(std::move(name)) {}

    std::string name() const override { return m_name; }

    tl::expected<StreamFormat, std::string> default_format() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->options.format;
    }

    bool converts_sample_formats() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->options.converts_formats;
    }

    tl::expected<std::unique_ptr<CaptureStream>, std::string> open_stream(
        const StreamConfig&, DataCallback on_data, ErrorCallback on_error) override {
        {
            std::unique_lock lock(m_state->mutex);
            m_state->last_opened = m_name;
            ++m_state->blocked_opens;
            m_state->changed.notify_all();
            m_state->changed.wait(lock, [this] { return !m_state->opens_held; });
            --m_state->blocked_opens;
            if (!m_state->options.open_error.empty())
                return tl::unexpected(m_state->options.open_error);
        }
        return std::make_unique<FakeStream>(m_state, std::move(on_data), std::move(on_error));
    }

  private:
    std::shared_ptr<State> m_state;
    std::string m_name;
};

template <typename Callback, typename Sample>
bool deliver_to(State& state, std::span<const Sample> samples) {
    std::lock_guard lock(state.mutex);
    if (state.playing_data == nullptr) return false;
    const auto* callback = std::get_if<Callback>(state.playing_data);
    if (callback == nullptr) return false;
    (*callback)(samples);
    return true;
}

}  // namespace

FakeAudioHost::FakeAudioHost(Options options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

tl::expected<std::unique_ptr<CaptureDevice>, std::string> FakeAudioHost::default_output_device() {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->options.has_device)
            return tl::unexpected(std::string("The sound server has no default output device."));
    }
    return std::make_unique<FakeDevice>(m_state, "fake speakers");
}

tl::expected<std::vector<InputSource>, std::string> FakeAudioHost::input_sources() {
    std::lock_guard lock(m_state->mutex);
    return m_state->options.inputs;
}

tl::expected<std::unique_ptr<CaptureDevice>, std::string> FakeAudioHost::input_device(
    const std::string& name) {
    {
        std::lock_guard lock(m_state->mutex);
        const auto& inputs = m_state->options.inputs;
        const bool listed =
            inputs && std::any_of(inputs->begin(), inputs->end(),
                                  [&](const InputSource& input) { return input.name == name; });
        if (!listed)
            return tl::unexpected("The sound server has no microphone named " + name + ".");
    }
    return std::make_unique<FakeDevice>(m_state, name);
}

std::string FakeAudioHost::last_opened() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->last_opened;
}

void FakeAudioHost::hold_opens() {
    std::lock_guard lock(m_state->mutex);
    m_state->opens_held = true;
}

void FakeAudioHost::release_opens() {
    std::lock_guard lock(m_state->mutex);
    m_state->opens_held = false;
    m_state->changed.notify_all();
}

void FakeAudioHost::hold_closes() {
    std::lock_guard lock(m_state->mutex);
    m_state->closes_held = true;
}

void FakeAudioHost::release_closes() {
    std::lock_guard lock(m_state->mutex);
    m_state->closes_held = false;
    m_state->changed.notify_all();
}

bool FakeAudioHost::wait_for_blocked_opens(int count) {
    return m_state->wait([&] { return m_state->blocked_opens >= count; });
}

bool FakeAudioHost::wait_for_closed_streams(int count) {
    return m_state->wait([&] { return m_state->closed_streams >= count; });
}

bool FakeAudioHost::deliver(std::span<const float> samples) {
    return deliver_to<F32DataCallback>(*m_state, samples);
}

bool FakeAudioHost::deliver(std::span<const std::int16_t> samples) {
    return deliver_to<I16DataCallback>(*m_state, samples);
}

bool FakeAudioHost::report_error(std::string_view error) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->playing_error == nullptr) return false;
    (*m_state->playing_error)(error);
    return true;
}

}  // namespace taliro::testing
