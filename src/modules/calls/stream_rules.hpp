#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/stream_watch.hpp"

namespace taliro::calls {

// How a recording stream of another application is taken.
enum class StreamKind : std::uint8_t {
    Never,     // never a call: a monitor, a level meter, a volume control, this application, paused
    CallsApp,  // an application made for calls
    Browser,   // a browser, which may hold a call in a tab
    Other,     // anything else, which counts only when the user asks for any application
};

// The application a stream belongs to: its key in the ignore list and the name people see.
struct StreamOwner {
    std::string key;    // application.process.binary, else application.name
    std::string label;  // application.name, else the key
};

// The owner of a stream, or nullopt when the stream names neither its binary nor its name.
std::optional<StreamOwner> stream_owner(const AudioStream& stream);

// What kind of stream it is, from its properties alone.
StreamKind stream_kind(const AudioStream& stream);

// How long a recording stream of that kind lasts before it counts as a call; a browser's
// counts only while the same application also plays (a call goes both ways).
std::optional<std::chrono::seconds> time_to_count(StreamKind kind, bool any_application);

// At most one offer per application in this time, whatever its streams do.
inline constexpr std::chrono::minutes kOfferCooldown{10};
// A call has ended once the streams that counted have been gone this long.
inline constexpr std::chrono::seconds kCallEndQuiet{60};

}  // namespace taliro::calls
