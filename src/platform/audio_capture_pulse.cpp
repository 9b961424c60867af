// The audio service of a PulseAudio sound server, or PipeWire's server speaking the same
// protocol: input sources are recorded themselves, and what the default sink plays is recorded
// from that sink's monitor source.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "platform/audio_capture.hpp"

namespace taliro {
namespace {

// How long any one exchange with the server may take; a hung server must not hang the caller.
constexpr pa_usec_t kServerTimeLimit = 5 * PA_USEC_PER_SEC;
// Buffers of this length keep wake-ups rare enough, lose little of what was played last at a stop,
// and bound how far apart two recordings that start together can be dated.
constexpr pa_usec_t kFragmentLength = 10 * PA_USEC_PER_MSEC;
// Silence is handed on in pieces of this length, from one buffer made before recording starts.
constexpr pa_usec_t kSilenceChunk = 100 * PA_USEC_PER_MSEC;
// A move takes seconds at most; a longer silence is the machine paused as a whole (suspended),
// which the other side of a meeting did not hear either.
constexpr pa_usec_t kLongestCatchUp = 30 * PA_USEC_PER_SEC;
// How long after a move the new source's pauses are made up for, and how long a pause between
// two buffers is, in microseconds.
constexpr std::uint64_t kCatchUpWindow = 10'000'000;
constexpr std::uint64_t kArrivalPause = 100'000;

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
        TALIRO_RETURN_IF_ERROR(connection->connect());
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

std::uint64_t epoch_us_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

// The answer to a request about a stream: whether it succeeded.
struct StreamReply {
    pa_threaded_mainloop* loop;
    int success = 0;

    static void done(pa_stream*, int success, void* data) {
        auto* reply = static_cast<StreamReply*>(data);
        reply->success = success;
        pa_threaded_mainloop_signal(reply->loop, 0);
    }
};

// A device's name for people, else the server's name for it.
template <typename Info>
std::string description_of(const Info* info) {
    if (info->description != nullptr && *info->description != '\0') return info->description;
    return info->name != nullptr ? info->name : "";
}

// Whether a stream stays on its source or goes where the server's default goes.
enum class Routing : std::uint8_t { Fixed, FollowDefault };

// What a stream records from: a source of the server, and how the stream shows in mixers.
struct SourceTarget {
    std::string source;
    const char* stream_name;
    Routing routing = Routing::Fixed;
};

// What the server says about a source, with the lock held; nullopt when it did not answer or
// has no such source.
std::optional<DeviceLabel> label_source(PulseConnection& connection, const std::string& name) {
    struct Reply {
        pa_threaded_mainloop* loop;
        std::optional<DeviceLabel> label;
    } reply{connection.loop(), std::nullopt};
    const auto on_info = [](pa_context*, const pa_source_info* info, int, void* data) {
        auto* reply = static_cast<Reply*>(data);
        if (info != nullptr && info->name != nullptr)
            reply->label = DeviceLabel{
                .name = info->name,
                .description = description_of(info),
                .records_output = info->monitor_of_sink != PA_INVALID_INDEX,
            };
        pa_threaded_mainloop_signal(reply->loop, 0);
    };
    if (!connection.finish(pa_context_get_source_info_by_name(connection.context(), name.c_str(),
                                                              on_info, &reply)))
        return std::nullopt;
    return reply.label;
}

// A recording of one source. Its callbacks run on the connection's event thread with the loop's
// lock held, so holding that lock keeps them out.
class PulseCaptureStream final : public CaptureStream {
  public:
    static tl::expected<std::unique_ptr<CaptureStream>, std::string> open(
        const SourceTarget& target, const pa_sample_spec& spec, const pa_channel_map* channel_map,
        DataCallback on_data, StreamNotices notices) {
        TALIRO_TRY(auto connection, PulseConnection::open());
        std::unique_ptr<PulseCaptureStream> stream(
            new PulseCaptureStream(std::move(connection), std::move(on_data), std::move(notices)));
        TALIRO_RETURN_IF_ERROR(stream->connect(target, spec, channel_map));
        return stream;
    }

    ~PulseCaptureStream() override {
        MainloopLock lock(m_connection->loop());
        if (m_stream != nullptr) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    tl::expected<std::uint64_t, std::string> play() override {
        MainloopLock lock(m_connection->loop());
        StreamReply reply{m_connection->loop()};
        if (!m_connection->finish(pa_stream_cork(m_stream, 0, StreamReply::done, &reply)))
            return tl::unexpected(PulseConnection::timeout_error());
        if (reply.success == 0) return tl::unexpected(m_connection->last_error());
        if (!m_connection->wait_until([this] { return m_first_buffer || !m_ready; }))
            return tl::unexpected(PulseConnection::timeout_error());
        if (!m_first_buffer) return tl::unexpected(m_connection->last_error());
        m_first_sample_us = date_first_sample();
        return m_first_sample_us;
    }

    tl::expected<DeviceLabel, std::string> device() override {
        MainloopLock lock(m_connection->loop());
        const char* name = m_ready ? pa_stream_get_device_name(m_stream) : nullptr;
        if (name == nullptr) return tl::unexpected(m_connection->last_error());
        auto label = label_source(*m_connection, name);
        if (!label) return tl::unexpected(m_connection->last_error());
        return std::move(*label);
    }

  private:
    PulseCaptureStream(std::unique_ptr<PulseConnection> connection, DataCallback on_data,
                       StreamNotices notices)
        : m_connection(std::move(connection)),
          m_on_data(std::move(on_data)),
          m_notices(std::move(notices)) {}

    tl::expected<void, std::string> connect(const SourceTarget& target, const pa_sample_spec& spec,
                                            const pa_channel_map* channel_map) {
        MainloopLock lock(m_connection->loop());
        m_spec = spec;
        m_stream = pa_stream_new(m_connection->context(), target.stream_name, &spec, channel_map);
        if (m_stream == nullptr) return tl::unexpected(m_connection->last_error());
        pa_stream_set_state_callback(m_stream, on_state, this);
        pa_stream_set_read_callback(m_stream, on_readable, this);
        pa_stream_set_moved_callback(m_stream, on_moved, this);

        pa_buffer_attr buffer{};
        buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = UINT32_MAX;
        buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentLength, &spec));
        // Corked until play(). A recording of a chosen device is never moved elsewhere, since
        // the server would move it, when the device vanished, to another source, perhaps
        // another person's microphone. A recording of the default names no source, so that the
        // server moves it along with the default.
        const bool fixed = target.routing == Routing::Fixed;
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | (fixed ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_record(m_stream, fixed ? target.source.c_str() : nullptr, &buffer,
                                     flags) < 0)
            return tl::unexpected(m_connection->last_error());

        const auto settled = [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        if (!m_connection->wait_until(settled))
            return tl::unexpected(PulseConnection::timeout_error());
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return tl::unexpected(m_connection->last_error());
        m_silence.assign(pa_usec_to_bytes(kSilenceChunk, &m_spec), std::byte{0});
        m_ready = true;
        return {};
    }

    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseCaptureStream*>(data);
        // A recording that was running fails when its source vanishes or the server goes away;
        // the connection has failed first in the second case.
        if (self->m_ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            self->m_ready = false;
            const bool server_gone =
                !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_connection->context()));
            if (self->m_notices.ended)
                self->m_notices.ended(server_gone ? StreamEnd::ServerGone : StreamEnd::DeviceGone);
        }
        pa_threaded_mainloop_signal(self->m_connection->loop(), 0);
    }

    static void on_moved(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseCaptureStream*>(data);
        // The server sent what the old source recorded before this notice, so what is readable
        // now is the old source's; whatever comes next is the new one's.
        self->deliver_readable(stream);
        self->m_catch_up_until_us = epoch_us_now() + kCatchUpWindow;
        self->m_catching_up_from_us = 0;
        if (self->m_notices.moved) self->m_notices.moved();
    }

    static void on_readable(pa_stream* stream, std::size_t, void* data) {
        static_cast<PulseCaptureStream*>(data)->deliver_readable(stream);
    }

    void deliver_readable(pa_stream* stream) {
        const void* samples = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
            if (samples == nullptr) {
                // A hole is audio the server lost: silence in its place keeps the time.
                if (m_first_buffer) deliver_silence(bytes);
            } else {
                if (!m_first_buffer) note_first_buffer(bytes);
                if (m_catch_up_until_us != 0) catch_up_after_move(stream);
                deliver(samples, bytes);
            }
            pa_stream_drop(stream);
        }
    }

    // With the new source's audio at hand, soon after a move: the time lost since the old
    // source's last sample as silence, so that the recording stays on the wall clock like the
    // other side of a meeting. What is readable now ends about now. A new source may deliver a
    // little at once and then pause while its device settles, so the first buffer after each
    // pause in the window after the move catches up too; buffers arrive every few milliseconds
    // otherwise.
    void catch_up_after_move(pa_stream* stream) {
        const std::uint64_t now_us = epoch_us_now();
        const std::uint64_t last_arrival_us = std::exchange(m_catching_up_from_us, now_us);
        if (now_us > m_catch_up_until_us) m_catch_up_until_us = 0;
        if (last_arrival_us != 0 && now_us < last_arrival_us + kArrivalPause) return;
        if (m_first_sample_us == 0) return;
        const std::size_t frame = pa_frame_size(&m_spec);
        const std::uint64_t due =
            now_us > m_first_sample_us ? pa_usec_to_bytes(now_us - m_first_sample_us, &m_spec) : 0;
        const std::uint64_t held = m_delivered_bytes + pa_stream_readable_size(stream);
        // After a pause a lag as short as the pause is the busy machine's, not lost audio.
        const std::uint64_t slack =
            last_arrival_us == 0 ? 0 : pa_usec_to_bytes(kArrivalPause, &m_spec);
        if (due <= held + slack) return;
        const std::uint64_t lost =
            std::min<std::uint64_t>(due - held, pa_usec_to_bytes(kLongestCatchUp, &m_spec));
        deliver_silence(lost / frame * frame);
    }

    void deliver_silence(std::size_t bytes) {
        while (bytes > 0) {
            const std::size_t part = std::min(bytes, m_silence.size());
            deliver(m_silence.data(), part);
            bytes -= part;
        }
    }

    void note_first_buffer(std::size_t bytes) {
        m_first_buffer = FirstBuffer{.arrived_us = epoch_us_now(),
                                     .length_us = pa_bytes_to_usec(bytes, &m_spec)};
        pa_threaded_mainloop_signal(m_connection->loop(), 0);
    }

    // With the lock held, once the first buffer has arrived: its first sample was recorded the
    // buffer's length before it arrived, and earlier still by the delay the source itself
    // reports, asked afresh because the report the stream holds dates from before it played.
    std::uint64_t date_first_sample() {
        pa_usec_t delay = m_first_buffer->length_us;
        StreamReply reply{m_connection->loop()};
        const bool updated =
            m_connection->finish(pa_stream_update_timing_info(m_stream, StreamReply::done, &reply));
        const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
        if (updated && reply.success != 0 && timing != nullptr) delay += timing->source_usec;
        const std::uint64_t arrived = m_first_buffer->arrived_us;
        return arrived > delay ? arrived - delay : 1;
    }

    void deliver(const void* samples, std::size_t bytes) {
        m_delivered_bytes += bytes;
        if (const auto* f32 = std::get_if<F32DataCallback>(&m_on_data))
            (*f32)({static_cast<const float*>(samples), bytes / sizeof(float)});
        else if (const auto* i16 = std::get_if<I16DataCallback>(&m_on_data))
            (*i16)({static_cast<const std::int16_t*>(samples), bytes / sizeof(std::int16_t)});
    }

    std::unique_ptr<PulseConnection> m_connection;
    DataCallback m_on_data;
    StreamNotices m_notices;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
    pa_sample_spec m_spec{};
    struct FirstBuffer {
        std::uint64_t arrived_us;  // on the wall clock, since the epoch
        pa_usec_t length_us;
    };
    std::optional<FirstBuffer> m_first_buffer;
    std::uint64_t m_first_sample_us = 0;  // on the wall clock, once play() has dated it
    std::uint64_t m_delivered_bytes = 0;
    std::uint64_t m_catch_up_until_us = 0;    // after a move: until when arrivals may catch up
    std::uint64_t m_catching_up_from_us = 0;  // when the last buffer arrived since the move
    std::vector<std::byte> m_silence;         // zeros, which are silence in every format delivered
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

// What the server said about a device: the source to record, its name for people and the
// device's layout.
struct DeviceDescription {
    std::string source;
    std::string description;
    pa_sample_spec spec{};
    pa_channel_map channel_map{};
};

// A sink recorded through its monitor source, or an input source recorded itself. Each stream
// opens its own connection, so the device holds only what the server said about it.
class PulseDevice final : public CaptureDevice {
  public:
    PulseDevice(std::string name, const char* stream_name, DeviceDescription description,
                Routing routing = Routing::Fixed)
        : m_name(std::move(name)),
          m_stream_name(stream_name),
          m_description(std::move(description)),
          m_routing(routing) {}

    std::string name() const override { return m_name; }
    std::string description() const override { return m_description.description; }
    bool converts_sample_formats() const override { return true; }

    tl::expected<StreamFormat, std::string> default_format() const override {
        const pa_sample_spec& spec = m_description.spec;
        const auto format = sample_format_of(spec.format);
        if (!format)
            return tl::unexpected(
                fmt::format("the sound server reports an unknown sample format ({})",
                            static_cast<int>(spec.format)));
        return StreamFormat{
            .channels = spec.channels, .sample_rate = spec.rate, .sample_format = *format};
    }

    tl::expected<std::unique_ptr<CaptureStream>, std::string> open_stream(
        const StreamConfig& config, DataCallback on_data, StreamNotices notices) override {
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
        const pa_channel_map* channel_map = m_description.channel_map.channels == spec.channels
                                                ? &m_description.channel_map
                                                : nullptr;
        return PulseCaptureStream::open({m_description.source, m_stream_name, m_routing}, spec,
                                        channel_map, std::move(on_data), std::move(notices));
    }

  private:
    std::string m_name;
    const char* m_stream_name;
    DeviceDescription m_description;
    Routing m_routing;
};

// An input source as the server lists it.
struct SourceEntry {
    std::string name;
    bool is_monitor = false;
    DeviceDescription device;
};

class PulseAudioHost final : public AudioHost {
  public:
    tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_output_device() override {
        TALIRO_TRY(auto connection, connect());
        MainloopLock lock(connection->loop());

        TALIRO_TRY(const auto defaults, server_defaults(*connection));
        const std::string& sink = defaults.sink;
        if (sink.empty()) return tl::unexpected(no_default_sink());
        // The sink can vanish between the two questions.
        return monitor_of(*connection, sink, "The default output device", no_default_sink());
    }

    tl::expected<std::unique_ptr<CaptureDevice>, std::string> output_device(
        const std::string& name) override {
        TALIRO_TRY(auto connection, connect());
        MainloopLock lock(connection->loop());
        return monitor_of(*connection, name, "The output device",
                          fmt::format("The sound server has no output device named \"{}\".", name));
    }

    tl::expected<std::vector<InputSource>, std::string> input_sources() override {
        TALIRO_TRY(const auto listing, list_with_default());
        std::vector<InputSource> inputs;
        for (const SourceEntry& entry : listing.entries)
            if (!entry.is_monitor)
                inputs.push_back({.name = entry.name,
                                  .description = entry.device.description,
                                  .is_default = entry.name == listing.default_source});
        // The server's default may be a monitor; the first input then stands in for it.
        const auto is_default = [](const InputSource& input) { return input.is_default; };
        auto chosen = std::find_if(inputs.begin(), inputs.end(), is_default);
        if (chosen == inputs.end() && !inputs.empty()) inputs.front().is_default = true;
        std::stable_partition(inputs.begin(), inputs.end(), is_default);
        return inputs;
    }

    tl::expected<std::unique_ptr<CaptureDevice>, std::string> input_device(
        const std::string& name) override {
        TALIRO_TRY(auto connection, connect());
        MainloopLock lock(connection->loop());

        TALIRO_TRY(const auto entries, list_sources(*connection));
        for (const SourceEntry& entry : entries)
            if (entry.name == name && !entry.is_monitor)
                return std::make_unique<PulseDevice>(name, "Microphone", entry.device);
        return tl::unexpected(
            fmt::format("The sound server has no microphone named \"{}\".", name));
    }

    tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_input_device() override {
        TALIRO_TRY(const auto listing, list_with_default());
        const SourceEntry* stand_in = nullptr;
        for (const SourceEntry& entry : listing.entries) {
            if (entry.is_monitor) continue;
            if (entry.name == listing.default_source)
                return std::make_unique<PulseDevice>(entry.name, "Microphone", entry.device,
                                                     Routing::FollowDefault);
            if (stand_in == nullptr) stand_in = &entry;
        }
        // Following a default that records an output would record the meeting's other side.
        if (stand_in != nullptr)
            return std::make_unique<PulseDevice>(stand_in->name, "Microphone", stand_in->device);
        return tl::unexpected(std::string("No microphone was found."));
    }

  private:
    template <typename T>
    struct Reply {
        pa_threaded_mainloop* loop;
        T value{};
    };

    struct ServerDefaults {
        std::string sink;
        std::string source;
    };

    static tl::expected<std::unique_ptr<PulseConnection>, std::string> connect() {
        auto connection = PulseConnection::open();
        if (!connection)
            return tl::unexpected(fmt::format(
                "No PulseAudio or PipeWire sound server is reachable ({}).", connection.error()));
        return connection;
    }

    // Every source of the server and the name of its default one.
    struct SourceListing {
        std::vector<SourceEntry> entries;
        std::string default_source;
    };

    static tl::expected<SourceListing, std::string> list_with_default() {
        TALIRO_TRY(auto connection, connect());
        MainloopLock lock(connection->loop());
        TALIRO_TRY(const auto defaults, server_defaults(*connection));
        TALIRO_TRY(auto entries, list_sources(*connection));
        return SourceListing{.entries = std::move(entries), .default_source = defaults.source};
    }

    static std::string no_answer() {
        return "The sound server did not answer in time (" + PulseConnection::timeout_error() +
               ").";
    }

    static std::string no_default_sink() {
        return "The sound server has no default output device.";
    }

    static tl::expected<ServerDefaults, std::string> server_defaults(PulseConnection& connection) {
        Reply<ServerDefaults> reply{connection.loop()};
        const auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
            auto* reply = static_cast<Reply<ServerDefaults>*>(data);
            if (info != nullptr) {
                if (info->default_sink_name != nullptr) reply->value.sink = info->default_sink_name;
                if (info->default_source_name != nullptr)
                    reply->value.source = info->default_source_name;
            }
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!connection.finish(pa_context_get_server_info(connection.context(), on_info, &reply)))
            return tl::unexpected(no_answer());
        return reply.value;
    }

    // The sink recorded through its monitor source; `what` names it in the error when it has none,
    // and `missing` is the error when there is no sink of that name.
    static tl::expected<std::unique_ptr<CaptureDevice>, std::string> monitor_of(
        PulseConnection& connection, const std::string& sink, std::string_view what,
        std::string missing) {
        TALIRO_TRY(const auto description, describe_sink(connection, sink));
        if (!description) return tl::unexpected(std::move(missing));
        if (description->source.empty())
            return tl::unexpected(
                fmt::format("{} \"{}\" has no monitor source to record from.", what, sink));
        return std::make_unique<PulseDevice>(sink, "System audio", *description);
    }

    // The sink of that name, or nullopt when the server has none.
    static tl::expected<std::optional<DeviceDescription>, std::string> describe_sink(
        PulseConnection& connection, const std::string& sink) {
        Reply<std::optional<DeviceDescription>> reply{connection.loop()};
        const auto on_info = [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* reply = static_cast<Reply<std::optional<DeviceDescription>>*>(data);
            if (info != nullptr)
                reply->value = DeviceDescription{
                    .source = info->monitor_source_name != nullptr ? info->monitor_source_name : "",
                    .description = description_of(info),
                    .spec = info->sample_spec,
                    .channel_map = info->channel_map,
                };
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!connection.finish(pa_context_get_sink_info_by_name(connection.context(), sink.c_str(),
                                                                on_info, &reply)))
            return tl::unexpected(no_answer());
        return std::move(reply.value);
    }

    // Every source in the server's order, monitors of sinks marked as such.
    static tl::expected<std::vector<SourceEntry>, std::string> list_sources(
        PulseConnection& connection) {
        Reply<std::vector<SourceEntry>> reply{connection.loop()};
        const auto on_info = [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* reply = static_cast<Reply<std::vector<SourceEntry>>*>(data);
            if (info != nullptr && info->name != nullptr) {
                const std::string name = info->name;
                reply->value.push_back({
                    .name = name,
                    .is_monitor = info->monitor_of_sink != PA_INVALID_INDEX,
                    .device = {.source = name,
                               .description = description_of(info),
                               .spec = info->sample_spec,
                               .channel_map = info->channel_map},
                });
            }
            pa_threaded_mainloop_signal(reply->loop, 0);
        };
        if (!connection.finish(
                pa_context_get_source_info_list(connection.context(), on_info, &reply)))
            return tl::unexpected(no_answer());
        return std::move(reply.value);
    }
};

}  // namespace

std::shared_ptr<AudioHost> make_audio_host() {
    return std::make_shared<PulseAudioHost>();
}

std::string_view microphone_open_advice() {
    return "Check that the PulseAudio or PipeWire sound server is running and that the microphone "
           "is connected, then try again.";
}

std::string_view loopback_open_advice() {
    return "Check that the PulseAudio or PipeWire sound server is running and that the default "
           "output device has a monitor source, then try again.";
}

}  // namespace taliro
