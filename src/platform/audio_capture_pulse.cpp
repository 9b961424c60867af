// The audio service of a PulseAudio sound server, or PipeWire's server speaking the same
// protocol: what the default sink plays is recorded from that sink's monitor source.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "platform/audio_capture.hpp"

namespace taliro {
namespace {

// How long any one exchange with the server may take; a hung server must not hang the caller.
constexpr pa_usec_t kServerTimeLimit = 5 * PA_USEC_PER_SEC;
// Buffers of this length keep wake-ups rare while a stop loses little of what was played last.
constexpr pa_usec_t kFragmentLength = 20 * PA_USEC_PER_MSEC;

// Holds the event loop's lock for a scope; every call into a context or stream needs it. The
// lock is recursive, so a callback's owner may take it again.
class MainloopLock {
  public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
    }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_loop); }

  private:
    pa_threaded_mainloop* m_loop;
};

// A connection to the sound server with its own event thread, on which every callback runs.
class PulseConnection {
  public:
    // Connects without starting a server; the error is the library's text.
    static tl::expected<std::unique_ptr<PulseConnection>, std::string> open() {
        std::unique_ptr<PulseConnection> connection(new PulseConnection());
        if (auto connected = connection->connect(); !connected)
            return tl::unexpected(connected.error());
        return connection;
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;
    ~PulseConnection() {
        if (m_context != nullptr) {
            MainloopLock lock(m_loop);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop != nullptr) {
            pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
        }
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    std::string last_error() const { return pa_strerror(pa_context_errno(m_context)); }
    static std::string timeout_error() { return pa_strerror(PA_ERR_TIMEOUT); }

    // With the lock held: sleeps until `done` holds or the time limit has passed, and tells
    // whether `done` holds. Whatever `done` watches must signal the loop when it changes.
    bool wait_until(const std::function<bool()>& done) {
        struct Alarm {
            pa_threaded_mainloop* loop;
            bool rang = false;
        } alarm{m_loop};
        pa_time_event* timer = pa_context_rttime_new(
            m_context, pa_rtclock_now() + kServerTimeLimit,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* alarm = static_cast<Alarm*>(data);
                alarm->rang = true;
                pa_threaded_mainloop_signal(alarm->loop, 0);
            },
            &alarm);
        // Without a timer the wait could last forever, so there is none.
        while (timer != nullptr && !alarm.rang && !done()) pa_threaded_mainloop_wait(m_loop);
        if (timer != nullptr) pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        return done();
    }

    // With the lock held: waits for an operation whose callback signals the loop, and releases
    // it. False when it did not finish in time.
    bool finish(pa_operation* operation) {
        if (operation == nullptr) return false;
        const bool finished = wait_until(
            [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!finished) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished;
    }

  private:
    PulseConnection() = default;

    tl::expected<void, std::string> connect() {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr) return tl::unexpected(std::string("cannot create an event loop"));
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Taliro Companion");
        if (m_context == nullptr) return tl::unexpected(std::string("cannot create a context"));
        pa_context_set_state_callback(m_context, signal_loop, m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return tl::unexpected(last_error());
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return tl::unexpected(std::string("cannot start the event thread"));

        MainloopLock lock(m_loop);
        const auto settled = [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (!wait_until(settled)) return tl::unexpected(timeout_error());
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return tl::unexpected(last_error());
        return {};
    }

    static void signal_loop(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// A recording of one monitor source. Its callbacks run on the connection's event thread with
// the loop's lock held, so holding that lock keeps them out.
class PulseLoopbackStream final : public LoopbackStream {
  public:
    static tl::expected<std::unique_ptr<LoopbackStream>, std::string> open(
        const std::string& source, const pa_sample_spec& spec, const pa_channel_map* channel_map,
        DataCallback on_data, ErrorCallback on_error) {
        auto connection = PulseConnection::open();
        if (!connection) return tl::unexpected(connection.error());
        std::unique_ptr<PulseLoopbackStream> stream(new PulseLoopbackStream(
            std::move(*connection), std::move(on_data), std::move(on_error)));
        if (auto connected = stream->connect(source, spec, channel_map); !connected)
            return tl::unexpected(connected.error());
        return stream;
    }

    ~PulseLoopbackStream() override {
        MainloopLock lock(m_connection->loop());
        if (m_stream != nullptr) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    tl::expected<void, std::string> play() override {
        MainloopLock lock(m_connection->loop());
        struct Reply {
            pa_threaded_mainloop* loop;
            int success = 0;
        } reply{m_connection->loop()};
        const auto on_corked = [](pa_stream*, int success, void* data) {
            auto* reply = static_cast<Reply*>(data);
            reply->success = success;
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!m_connection->finish(pa_stream_cork(m_stream, 0, on_corked, &reply)))
            return tl::unexpected(PulseConnection::timeout_error());
        if (reply.success == 0) return tl::unexpected(m_connection->last_error());
        return {};
    }

  private:
    PulseLoopbackStream(std::unique_ptr<PulseConnection> connection, DataCallback on_data,
                        ErrorCallback on_error)
        : m_connection(std::move(connection)),
          m_on_data(std::move(on_data)),
          m_on_error(std::move(on_error)) {}

    tl::expected<void, std::string> connect(const std::string& source, const pa_sample_spec& spec,
                                            const pa_channel_map* channel_map) {
        MainloopLock lock(m_connection->loop());
        m_stream = pa_stream_new(m_connection->context(), "System audio", &spec, channel_map);
        if (m_stream == nullptr) return tl::unexpected(m_connection->last_error());
        pa_stream_set_state_callback(m_stream, on_state, this);
        pa_stream_set_read_callback(m_stream, on_readable, this);

        pa_buffer_attr buffer{};
        buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = UINT32_MAX;
        buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentLength, &spec));
        // Corked until play(); never moved elsewhere, since the server would move a recording
        // whose sink vanished to another source, perhaps a microphone.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, source.c_str(), &buffer, flags) < 0)
            return tl::unexpected(m_connection->last_error());

        const auto settled = [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        if (!m_connection->wait_until(settled))
            return tl::unexpected(PulseConnection::timeout_error());
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return tl::unexpected(m_connection->last_error());
        m_ready = true;
        return {};
    }

    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseLoopbackStream*>(data);
        // A recording that was running fails when its source vanishes or the server goes away.
        if (self->m_ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            self->m_ready = false;
            self->m_on_error(pa_strerror(pa_context_errno(self->m_connection->context())));
        }
        pa_threaded_mainloop_signal(self->m_connection->loop(), 0);
    }

    static void on_readable(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseLoopbackStream*>(data);
        const void* samples = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
            // A hole (samples null) is audio the server lost; there is nothing to hand on.
            if (samples != nullptr) self->deliver(samples, bytes);
            pa_stream_drop(stream);
        }
    }

    void deliver(const void* samples, std::size_t bytes) const {
        if (const auto* f32 = std::get_if<F32DataCallback>(&m_on_data))
            (*f32)({static_cast<const float*>(samples), bytes / sizeof(float)});
        else if (const auto* i16 = std::get_if<I16DataCallback>(&m_on_data))
            (*i16)({static_cast<const std::int16_t*>(samples), bytes / sizeof(std::int16_t)});
    }

    std::unique_ptr<PulseConnection> m_connection;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
};

std::optional<SampleFormat> sample_format_of(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_U8:
            return SampleFormat::U8;
        case PA_SAMPLE_ALAW:
            return SampleFormat::ALaw;
        case PA_SAMPLE_ULAW:
            return SampleFormat::ULaw;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
            return SampleFormat::I16;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
            return SampleFormat::I24;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
            return SampleFormat::I32;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            return SampleFormat::F32;
        default:
            return std::nullopt;
    }
}

// A sink, recorded through its monitor source. Each stream opens its own connection, so the
// device holds only what the server said about the sink.
class PulseOutputDevice final : public OutputDevice {
  public:
    PulseOutputDevice(std::string sink, std::string monitor, pa_sample_spec spec,
                      pa_channel_map channel_map)
        : m_sink(std::move(sink)),
          m_monitor(std::move(monitor)),
          m_spec(spec),
          m_channel_map(channel_map) {}

    std::string name() const override { return m_sink; }
    bool converts_sample_formats() const override { return true; }

    tl::expected<StreamFormat, std::string> default_output_format() const override {
        const auto format = sample_format_of(m_spec.format);
        if (!format)
            return tl::unexpected(
                fmt::format("the sound server reports an unknown sample format ({})",
                            static_cast<int>(m_spec.format)));
        return StreamFormat{
            .channels = m_spec.channels, .sample_rate = m_spec.rate, .sample_format = *format};
    }

    tl::expected<std::unique_ptr<LoopbackStream>, std::string> open_loopback_stream(
        const StreamConfig& config, DataCallback on_data, ErrorCallback on_error) override {
        // The server converts to the native byte order, so only the callback's kind matters.
        const pa_sample_spec spec{
            .format = std::holds_alternative<F32DataCallback>(on_data) ? PA_SAMPLE_FLOAT32NE
                                                                       : PA_SAMPLE_S16NE,
            .rate = config.sample_rate,
            .channels = static_cast<std::uint8_t>(config.channels),
        };
        if (pa_sample_spec_valid(&spec) == 0)
            return tl::unexpected(fmt::format("{} channels at {} Hz is not a valid stream format",
                                              config.channels, config.sample_rate));
        const pa_channel_map* channel_map =
            m_channel_map.channels == spec.channels ? &m_channel_map : nullptr;
        return PulseLoopbackStream::open(m_monitor, spec, channel_map, std::move(on_data),
                                         std::move(on_error));
    }

  private:
    std::string m_sink;
    std::string m_monitor;
    pa_sample_spec m_spec;
    pa_channel_map m_channel_map;
};

struct SinkDescription {
    std::string monitor;
    pa_sample_spec spec{};
    pa_channel_map channel_map{};
};

class PulseAudioHost final : public AudioHost {
  public:
    tl::expected<std::unique_ptr<OutputDevice>, std::string> default_output_device() override {
        auto connection = PulseConnection::open();
        if (!connection)
            return tl::unexpected(fmt::format(
                "No PulseAudio or PipeWire sound server is reachable ({}).", connection.error()));
        MainloopLock lock((*connection)->loop());

        const auto sink = default_sink(**connection);
        if (!sink) return tl::unexpected(sink.error());
        const auto description = describe_sink(**connection, *sink);
        if (!description) return tl::unexpected(description.error());
        if (description->monitor.empty())
            return tl::unexpected(fmt::format(
                "The default output device \"{}\" has no monitor source to record from.", *sink));
        return std::make_unique<PulseOutputDevice>(*sink, description->monitor, description->spec,
                                                   description->channel_map);
    }

  private:
    template <typename T>
    struct Reply {
        pa_threaded_mainloop* loop;
        T value{};
    };

    static std::string no_answer() {
        return "The sound server did not answer in time (" + PulseConnection::timeout_error() +
               ").";
    }

    static std::string no_default_sink() {
        return "The sound server has no default output device.";
    }

    static tl::expected<std::string, std::string> default_sink(PulseConnection& connection) {
        Reply<std::string> reply{connection.loop()};
        const auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
            auto* reply = static_cast<Reply<std::string>*>(data);
            if (info != nullptr && info->default_sink_name != nullptr)
                reply->value = info->default_sink_name;
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!connection.finish(pa_context_get_server_info(connection.context(), on_info, &reply)))
            return tl::unexpected(no_answer());
        if (reply.value.empty()) return tl::unexpected(no_default_sink());
        return reply.value;
    }

    static tl::expected<SinkDescription, std::string> describe_sink(PulseConnection& connection,
                                                                    const std::string& sink) {
        Reply<std::optional<SinkDescription>> reply{connection.loop()};
        const auto on_info = [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* reply = static_cast<Reply<std::optional<SinkDescription>>*>(data);
            if (info != nullptr)
                reply->value = SinkDescription{
                    .monitor =
                        info->monitor_source_name != nullptr ? info->monitor_source_name : "",
                    .spec = info->sample_spec,
                    .channel_map = info->channel_map,
                };
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!connection.finish(pa_context_get_sink_info_by_name(connection.context(), sink.c_str(),
                                                                on_info, &reply)))
            return tl::unexpected(no_answer());
        // The sink can vanish between the two questions.
        if (!reply.value) return tl::unexpected(no_default_sink());
        return std::move(*reply.value);
    }
};

}  // namespace

std::shared_ptr<AudioHost> make_audio_host() {
    return std::make_shared<PulseAudioHost>();
}

std::string_view loopback_open_advice() {
    return "Check that the PulseAudio or PipeWire sound server is running and that the default "
           "output device has a monitor source, then try again.";
}

}  // namespace taliro
