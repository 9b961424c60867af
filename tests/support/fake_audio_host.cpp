/*
 * Imitates an audio service in memory, with the test in the place of the sound server. The host
 * hands out devices, devices open streams, and all of them share one State, guarded by one mutex
 * and one condition variable. A stream becomes the target of deliver(), end_stream() and
 * move_stream() once its play() succeeds, and stays so until it is destroyed or another stream
 * plays. The hold and release calls let a test stop another thread inside an open or a close, and
 * the wait calls tell it when that point is reached.
 */
#include "support/fake_audio_host.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace taliro::testing {

// Owned jointly by the host, its devices and their streams, so a device or stream may outlive the
// host.
struct FakeAudioHost::State {
    std::mutex mutex;
    std::condition_variable changed;
    Options options;
    bool opens_held = false;
    bool closes_held = false;
    // Opens waiting at this moment; it falls again as they go on.
    int blocked_opens = 0;
    // A running total since the host was made; it is never reset.
    int closed_streams = 0;
    std::string last_opened;
    // The stream whose play() succeeded and that is not closed yet, and the device it records.
    const DataCallback* playing_data = nullptr;
    // Points into the playing stream, as playing_data does; both are set and cleared together
    // under the mutex.
    const StreamNotices* playing_notices = nullptr;
    DeviceLabel playing_device;

    template <typename Predicate>
    bool wait(Predicate predicate) {
        std::unique_lock lock(mutex);
        // Returns the predicate's last value, so a condition met just at the time limit still
        // counts as met.
        return changed.wait_for(lock, std::chrono::seconds(5), predicate);
    }
};

namespace {

using State = FakeAudioHost::State;

class FakeStream final : public CaptureStream {
  public:
    FakeStream(std::shared_ptr<State> state, DataCallback on_data, StreamNotices notices,
               DeviceLabel device)
        : m_state(std::move(state)),
          m_on_data(std::move(on_data)),
          m_notices(std::move(notices)),
          m_device(std::move(device)) {}

    // Blocks while closes are held. The wait gives up the mutex, and the stream remains the
    // playing one meanwhile, so buffers can still be delivered to it until the close goes on.
    ~FakeStream() override {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return !m_state->closes_held; });
        // The callback's address identifies the stream. One that never played, or that a later
        // play() replaced, must not clear the pointers of the stream now playing.
        if (m_state->playing_data == &m_on_data) {
            m_state->playing_data = nullptr;
            m_state->playing_notices = nullptr;
        }
        ++m_state->closed_streams;
        m_state->changed.notify_all();
    }

    tl::expected<std::uint64_t, std::string> play() override {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->options.play_error.empty())
            return tl::unexpected(m_state->options.play_error);
        // A second stream that plays simply takes over as the target; the first gets no more
        // buffers or notices.
        m_state->playing_data = &m_on_data;
        m_state->playing_notices = &m_notices;
        m_state->playing_device = m_device;
        // The start time, in microseconds since the system clock's epoch.
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }

    tl::expected<DeviceLabel, std::string> device() override {
        std::lock_guard lock(m_state->mutex);
        // Only the playing stream can have been moved; any other still reports the device it was
        // opened on.
        if (m_state->playing_data != &m_on_data) return m_device;
        return m_state->playing_device;
    }

  private:
    std::shared_ptr<State> m_state;
    DataCallback m_on_data;
    StreamNotices m_notices;
    DeviceLabel m_device;
};

class FakeDevice final : public CaptureDevice {
  public:
    FakeDevice(std::shared_ptr<State> state, std::string name, std::string description)
        : m_state(std::move(state)),
          m_name(std::move(name)),
          m_description(std::move(description)) {}

    std::string name() const override { return m_name; }
    std::string description() const override { return m_description; }

    tl::expected<StreamFormat, std::string> default_format() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->options.format;
    }

    bool converts_sample_formats() const override {
        std::lock_guard lock(m_state->mutex);
        return m_state->options.converts_formats;
    }

    tl::expected<std::unique_ptr<CaptureStream>, std::string> open_stream(
        const StreamConfig&, DataCallback on_data, StreamNotices notices) override {
        {
            std::unique_lock lock(m_state->mutex);
            // Noted before the wait and before any failure, so last_opened() also names a device
            // whose open is still blocked or goes on to fail.
            m_state->last_opened = m_name;
            ++m_state->blocked_opens;
            // Wakes wait_for_blocked_opens(), which can then see this open before it is released.
            m_state->changed.notify_all();
            m_state->changed.wait(lock, [this] { return !m_state->opens_held; });
            --m_state->blocked_opens;
            // Checked after the wait, so an open can be held first and then fail.
            if (!m_state->options.open_error.empty())
                return tl::unexpected(m_state->options.open_error);
        }
        return std::make_unique<FakeStream>(
            m_state, std::move(on_data), std::move(notices),
            DeviceLabel{.name = m_name, .description = m_description});
    }

  private:
    std::shared_ptr<State> m_state;
    std::string m_name;
    std::string m_description;
};

template <typename Callback, typename Sample>
bool deliver_to(State& state, std::span<const Sample> samples) {
    // The mutex stays locked during the callback, so the stream cannot be destroyed under it. The
    // callback must therefore not call back, on the same thread, into anything that takes this
    // mutex, such as device() or the stream's destructor.
    std::lock_guard lock(state.mutex);
    if (state.playing_data == nullptr) return false;
    // get_if gives null when the stream was opened with a callback for the other sample type.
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
    return std::make_unique<FakeDevice>(m_state, "fake speakers", "Fake Speakers");
}

tl::expected<std::unique_ptr<CaptureDevice>, std::string> FakeAudioHost::output_device(
    const std::string& name) {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->options.has_device)
            return tl::unexpected("The sound server has no output device named \"" + name + "\".");
    }
    // The requested name serves as the description too, and no list is consulted.
    return std::make_unique<FakeDevice>(m_state, name, name);
}

tl::expected<std::vector<InputSource>, std::string> FakeAudioHost::input_sources() {
    std::lock_guard lock(m_state->mutex);
    return m_state->options.inputs;
}

tl::expected<std::unique_ptr<CaptureDevice>, std::string> FakeAudioHost::input_device(
    const std::string& name) {
    std::lock_guard lock(m_state->mutex);
    const auto& inputs = m_state->options.inputs;
    if (inputs)
        for (const InputSource& input : *inputs)
            if (input.name == name)
                return std::make_unique<FakeDevice>(m_state, name, input.description);
    // Also the answer when the inputs cannot be listed; default_input_device() passes the listing
    // error on instead.
    return tl::unexpected("The sound server has no microphone named " + name + ".");
}

tl::expected<std::unique_ptr<CaptureDevice>, std::string> FakeAudioHost::default_input_device() {
    std::lock_guard lock(m_state->mutex);
    const auto& inputs = m_state->options.inputs;
    // A failed listing and an empty one are reported with different messages.
    if (!inputs) return tl::unexpected(inputs.error());
    if (inputs->empty()) return tl::unexpected(std::string("No microphone was found."));
    return std::make_unique<FakeDevice>(m_state, inputs->front().name, inputs->front().description);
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
    // Wakes every blocked open, not just one.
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
    // Counts from the host's creation: after two earlier closes, waiting for the next one takes a
    // count of 3.
    return m_state->wait([&] { return m_state->closed_streams >= count; });
}

bool FakeAudioHost::deliver(std::span<const float> samples) {
    return deliver_to<F32DataCallback>(*m_state, samples);
}

bool FakeAudioHost::deliver(std::span<const std::int16_t> samples) {
    return deliver_to<I16DataCallback>(*m_state, samples);
}

bool FakeAudioHost::end_stream(StreamEnd end) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->playing_notices == nullptr) return false;
    // The stream is only told; it remains the playing one until it is closed.
    m_state->playing_notices->ended(end);
    return true;
}

bool FakeAudioHost::move_stream(DeviceLabel device) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->playing_notices == nullptr) return false;
    // Stored before the notice, so that whoever reacts to it finds the new device. The notice runs
    // under the mutex that device() takes, so device() has to be called from another thread or
    // later.
    m_state->playing_device = std::move(device);
    m_state->playing_notices->moved();
    return true;
}

}  // namespace taliro::testing
