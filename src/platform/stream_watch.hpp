#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace taliro {

// Which way a stream of an application carries sound.
enum class StreamDirection : std::uint8_t {
    Recording,  // it records an input (a source output, in the sound server's words)
    Playback,   // it plays to an output (a sink input)
};

// What the sound server says of one stream.
struct AudioStream {
    std::uint32_t index = 0;  // the server's number for it, unique within its direction
    StreamDirection direction = StreamDirection::Recording;
    bool corked = false;                 // opened but paused: it carries no sound
    bool records_monitor = false;        // it records what an output plays, not a microphone
    bool from_this_application = false;  // this process or one it started (its web process)
    std::string resample_method;         // "peaks" for a level meter
    std::string device;                  // the name of the device it records or plays to
    std::string device_label;            // that device as people know it
    bool on_default_device = false;      // it plays to the server's default output
    std::map<std::string, std::string> properties;  // the stream's and its client's properties
};

// Hears what happens to the sound server's streams. Every call comes from the watch's own event
// thread, one at a time; none comes once the watch is destroyed.
class StreamWatchListener {
  public:
    virtual ~StreamWatchListener() = default;
    // The server answered, after start or after it was lost; the streams it has follow.
    virtual void server_found() = 0;
    // A stream appeared or changed.
    virtual void stream_seen(const AudioStream& stream) = 0;
    virtual void stream_gone(StreamDirection direction, std::uint32_t index) = 0;
    // No server answers: at start, or it went away with all its streams. The reason is a
    // complete sentence. The watch keeps trying to reach one.
    virtual void server_lost(const std::string& reason) = 0;
};

// Follows every stream of the sound server until destroyed, over one connection that it makes
// again by itself whenever the server restarts. It wakes only when something changes.
class StreamWatch {
  public:
    virtual ~StreamWatch() = default;
};

// Whose streams are this application's own: those of this process and of every process it
// started, however deep.
struct StreamWatchOptions {
    pid_t this_application = getpid();
};

// Starts watching. The listener must outlive the watch.
std::unique_ptr<StreamWatch> watch_streams(StreamWatchListener& listener,
                                           StreamWatchOptions options = {});

}  // namespace taliro
