// Follows the streams of a PulseAudio sound server, or of PipeWire's server speaking the same
// protocol, through its subscription events: nothing runs between two events.

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/stream_watch.hpp"

namespace taliro {
namespace {

// How long the watch waits before trying a server that went away again: soon at first, since a
// restart takes a second or two, then rarely, so that a machine without one pays nothing.
constexpr pa_usec_t kFirstRetry = 250 * PA_USEC_PER_MSEC;
// Caps the doubling done in lost(): the waits run 250 ms, 500 ms, then 1, 2, 4, 8 and 10 seconds,
// and stay at 10.
constexpr pa_usec_t kLongestRetry = 10 * PA_USEC_PER_SEC;

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The command's name in parentheses may hold spaces; the parent is the second field after it.
    const auto name_end = line.rfind(')');
    // The last closing parenthesis is the one that ends the name, since the name itself may
    // contain some.
    if (name_end == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    // For "42 (my app) S 7 ..." the scan starts behind the parenthesis and reads state S and
    // parent 7. Failure answers 0, which ends the walk in started_by().
    if (std::sscanf(line.c_str() + name_end + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

// Whether the process is the application's or was started by it, however deep (the web view's
// processes).
bool started_by(pid_t application, pid_t pid) {
    // Compares the process itself first, then its ancestors. The walk ends at pid 1, at the 0 of
    // an unreadable parent, or after 16 comparisons, so it cannot run on if processes end and pids
    // are reused meanwhile.
    for (int depth = 0; pid > 1 && depth < 16; ++depth, pid = parent_of(pid))
        if (pid == application) return true;
    return false;
}

std::map<std::string, std::string> properties_of(const pa_proplist* list) {
    std::map<std::string, std::string> properties;
    void* state = nullptr;
    // pa_proplist_gets answers null for a value that is not text, and such a property is left out.
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) properties.emplace(key, value);
    }
    return properties;
}

// Holds one context at a time on a threaded main loop. Once the loop runs, its callbacks do the
// work on the event thread, so the members need no mutex of their own. Data flows from an event to
// a query, from the answer to the device maps or to describe(), and from there to the listener.
class PulseStreamWatch final : public StreamWatch {
  public:
    PulseStreamWatch(StreamWatchListener& listener, StreamWatchOptions options)
        : m_listener(listener), m_options(options) {}

    // The first connection is prepared before the event thread starts. False means that the loop
    // or its thread could not be had; an absent server is no failure here, because lost() arranges
    // another attempt.
    bool start() {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr) return false;
        m_api = pa_threaded_mainloop_get_api(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        connect();
        pa_threaded_mainloop_unlock(m_loop);
        return pa_threaded_mainloop_start(m_loop) >= 0;
    }

    PulseStreamWatch(const PulseStreamWatch&) = delete;
    PulseStreamWatch& operator=(const PulseStreamWatch&) = delete;

    ~PulseStreamWatch() override {
        if (m_loop == nullptr) return;
        pa_threaded_mainloop_stop(m_loop);
        // The event thread has ended, so nothing below races a callback.
        drop_context();
        // The timer and the context both belong to the loop, so they must be released before it is
        // freed.
        if (m_retry != nullptr) m_api->time_free(m_retry);
        pa_threaded_mainloop_free(m_loop);
    }

  private:
    // With the lock held.
    void connect() {
        m_context = pa_context_new(m_api, "Taliro Companion");
        if (m_context == nullptr) return lost("The sound server cannot be reached.");
        pa_context_set_state_callback(m_context, on_state, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost_context();
    }

    void drop_context() {
        if (m_context == nullptr) return;
        // The callbacks go first: disconnecting moves the context to the terminated state, which
        // on_state() would otherwise take for another loss and answer with a new retry.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    void lost_context() {
        // The reason is composed first, since the error number is read from the context that
        // drop_context() releases.
        const std::string reason =
            fmt::format("No PulseAudio or PipeWire sound server is reachable ({}).",
                        pa_strerror(pa_context_errno(m_context)));
        drop_context();
        lost(reason);
    }

    // Tells the listener once per loss and tries again later, waiting longer each time.
    void lost(const std::string& reason) {
        // Indexes have a meaning only within one server's life, so devices of the old one must not
        // be matched with streams of the next. Resetting the default sink makes the next server's
        // answer count as the first.
        m_sources.clear();
        m_sinks.clear();
        m_default_sink.reset();
        // At start without a server both flags are false, so the loss is told; a failed retry then
        // finds m_told_lost set and stays silent. After ready() has set m_connected, the next loss
        // is told again.
        if (m_connected || !m_told_lost) m_listener.server_lost(reason);
        m_connected = false;
        m_told_lost = true;
        // A delay of zero means that no attempt has failed since the start or since the last
        // ready().
        m_retry_delay =
            m_retry_delay == 0 ? kFirstRetry : std::min(m_retry_delay * 2, kLongestRetry);
        timeval when{};
        // The timer takes a point in time, not a duration, so the delay is added to the present.
        pa_timeval_add(pa_gettimeofday(&when), m_retry_delay);
        m_retry = m_api->time_new(m_api, &when, on_retry, this);
    }

    static void on_retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto* watch = static_cast<PulseStreamWatch*>(data);
        // The event is freed and the member cleared before connecting, because connect() can fail
        // at once and let lost() store a new timer in m_retry. Clearing it afterwards would lose
        // that timer.
        api->time_free(event);
        watch->m_retry = nullptr;
        watch->connect();
    }

    static void on_state(pa_context* context, void* data) {
        auto* watch = static_cast<PulseStreamWatch*>(data);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                watch->ready();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                watch->lost_context();
                break;
            // The states passed through while connecting need no action.
            default:
                break;
        }
    }

    // Runs when the context can take requests. The listener hears server_found() before any stream
    // is asked for, and the cleared flag and delay let a later loss be told and retried quickly.
    void ready() {
        m_connected = true;
        m_told_lost = false;
        m_retry_delay = 0;
        m_listener.server_found();
        pa_context_set_subscribe_callback(m_context, on_event, this);
        // Devices and the server are followed along with the streams, because a stream's own
        // record names its device by index alone and does not say which output is the default.
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SINK_INPUT |
            PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        // Subscribing comes before the lists, so a change made while they are being fetched still
        // raises an event. A stream may therefore be told twice, which stream_seen() allows for.
        forget(pa_context_subscribe(m_context, mask, nullptr, nullptr));
        // The server answers in order, so the devices are known before the streams on them.
        forget(pa_context_get_server_info(m_context, on_server, this));
        forget(pa_context_get_source_info_list(m_context, on_source, this));
        forget(pa_context_get_sink_info_list(m_context, on_sink, this));
        forget(pa_context_get_source_output_info_list(m_context, on_source_output, this));
        forget(pa_context_get_sink_input_info_list(m_context, on_sink_input, this));
    }

    // Gives up this side's reference without cancelling the request, whose callback still comes.
    // The operation is null when the request could not be made.
    static void forget(pa_operation* operation) {
        if (operation != nullptr) pa_operation_unref(operation);
    }

    // An event carries just a kind and an index. For something new or changed the details are
    // asked for and arrive later in the matching callback; for something removed nothing is left
    // to ask, so the index is used directly.
    static void on_event(pa_context* context, pa_subscription_event_type_t type,
                         std::uint32_t index, void* data) {
        auto* watch = static_cast<PulseStreamWatch*>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed =
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility) {
            case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
                if (removed)
                    watch->m_listener.stream_gone(StreamDirection::Recording, index);
                else
                    forget(
                        pa_context_get_source_output_info(context, index, on_source_output, data));
                break;
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                if (removed)
                    watch->m_listener.stream_gone(StreamDirection::Playback, index);
                else
                    forget(pa_context_get_sink_input_info(context, index, on_sink_input, data));
                break;
            // A device event updates the map without retelling the streams on that device; they
            // pick up the new details when they are next described.
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                if (removed)
                    watch->m_sources.erase(index);
                else
                    forget(pa_context_get_source_info_by_index(context, index, on_source, data));
                break;
            case PA_SUBSCRIPTION_EVENT_SINK:
                if (removed)
                    watch->m_sinks.erase(index);
                else
                    forget(pa_context_get_sink_info_by_index(context, index, on_sink, data));
                break;
            case PA_SUBSCRIPTION_EVENT_SERVER:
                forget(pa_context_get_server_info(context, on_server, data));
                break;
            default:
                break;
        }
    }

    static void on_source(pa_context*, const pa_source_info* info, int, void* data) {
        // A null record marks the end of a list or a failed query, for instance when the device
        // vanished before the answer came.
        if (info == nullptr || info->name == nullptr) return;
        static_cast<PulseStreamWatch*>(data)->m_sources[info->index] = {
            .name = info->name, .monitor = info->monitor_of_sink != PA_INVALID_INDEX};
    }

    static void on_sink(pa_context*, const pa_sink_info* info, int, void* data) {
        if (info == nullptr || info->name == nullptr) return;
        static_cast<PulseStreamWatch*>(data)->m_sinks[info->index] = {
            .name = info->name,
            .description = info->description != nullptr ? info->description : info->name};
    }

    // The default output changed, or is first known: every playback is told again whether it
    // plays there.
    static void on_server(pa_context* context, const pa_server_info* info, void* data) {
        auto* watch = static_cast<PulseStreamWatch*>(data);
        if (info == nullptr) return;
        const std::string sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        // Server events also come for other changes, and those end here.
        if (sink == watch->m_default_sink) return;
        const bool first = !watch->m_default_sink;
        watch->m_default_sink = sink;
        // The first answer needs no extra list, since ready() requests one itself. Later the
        // streams may not have changed at all, so no stream event would correct their
        // on_default_device.
        if (!first) forget(pa_context_get_sink_input_info_list(context, on_sink_input, data));
    }

    // Serves both the full list and the query for a single stream.
    static void on_source_output(pa_context*, const pa_source_output_info* info, int, void* data) {
        if (info == nullptr) return;
        auto* watch = static_cast<PulseStreamWatch*>(data);
        AudioStream stream = watch->describe(info, StreamDirection::Recording);
        // A source not in the map leaves the device name empty and records_monitor false; the
        // stream is still told.
        const auto source = watch->m_sources.find(info->source);
        if (source != watch->m_sources.end()) {
            stream.device = source->second.name;
            stream.records_monitor = source->second.monitor;
        }
        watch->m_listener.stream_seen(stream);
    }

    static void on_sink_input(pa_context*, const pa_sink_input_info* info, int, void* data) {
        if (info == nullptr) return;
        auto* watch = static_cast<PulseStreamWatch*>(data);
        AudioStream stream = watch->describe(info, StreamDirection::Playback);
        const auto sink = watch->m_sinks.find(info->sink);
        if (sink != watch->m_sinks.end()) {
            stream.device = sink->second.name;
            stream.device_label = sink->second.description;
            // While the default sink is unknown the comparison is false. With "speakers" as
            // default, a stream on the sink named "speakers" gets true.
            stream.on_default_device = sink->second.name == watch->m_default_sink;
        }
        watch->m_listener.stream_seen(stream);
    }

    // A template, because the two record types are unrelated but share these field names. The
    // device is left to the callers, since its field is source in one and sink in the other.
    template <typename Info>
    AudioStream describe(const Info* info, StreamDirection direction) const {
        AudioStream stream{
            .index = info->index,
            .direction = direction,
            .corked = info->corked != 0,
            .resample_method = info->resample_method != nullptr ? info->resample_method : "",
            .properties = properties_of(info->proplist),
        };
        const auto pid = stream.properties.find(PA_PROP_APPLICATION_PROCESS_ID);
        if (pid != stream.properties.end()) {
            // The process id arrives as text: "4711" becomes 4711, while text without a number
            // becomes 0, which started_by() answers with false.
            const pid_t process = static_cast<pid_t>(std::strtol(pid->second.c_str(), nullptr, 10));
            stream.from_this_application = started_by(m_options.this_application, process);
        }
        return stream;
    }

    struct Source {
        std::string name;
        bool monitor = false;
    };
    struct Sink {
        std::string name;
        std::string description;
    };

    StreamWatchListener& m_listener;
    StreamWatchOptions m_options;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    pa_usec_t m_retry_delay = 0;
    // Whether a server is answering now; m_told_lost remembers that the present loss has been
    // reported.
    bool m_connected = false;
    bool m_told_lost = false;
    // Both maps are keyed by the server's device index, filled by on_source() and on_sink(), and
    // emptied in lost().
    std::map<std::uint32_t, Source> m_sources;
    std::map<std::uint32_t, Sink> m_sinks;
    std::optional<std::string> m_default_sink;  // unknown until the server first says
};

}  // namespace

std::unique_ptr<StreamWatch> watch_streams(StreamWatchListener& listener,
                                           StreamWatchOptions options) {
    auto watch = std::make_unique<PulseStreamWatch>(listener, options);
    // On failure the listener is told and the watch is destroyed on return, so a null result means
    // that no retry will follow.
    if (!watch->start()) {
        listener.server_lost("The sound server's events cannot be followed here.");
        return nullptr;
    }
    return watch;
}

}  // namespace taliro
