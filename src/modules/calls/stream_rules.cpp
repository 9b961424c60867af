/*
 * Classifies a sound stream by its properties: who owns it, whether its recording can mean a call,
 * and how long it must sound before it counts. The tracker takes the owner's key to group streams
 * and the kind to pick the wait. The functions keep no state, so the same stream gives the same
 * answer each time.
 */
#include "modules/calls/stream_rules.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.hpp"

namespace taliro::calls {
namespace {

using namespace std::chrono_literals;

// Applications made for calls, as their binary or name starts; matched without case.
constexpr std::array kCallsApps = {
    std::string_view("zoom"),    std::string_view("teams"),   std::string_view("slack"),
    std::string_view("discord"), std::string_view("skype"),   std::string_view("webex"),
    std::string_view("jitsi"),   std::string_view("whereby"),
};

// Browsers, as their binary or name starts.
constexpr std::array kBrowsers = {
    std::string_view("firefox"),   std::string_view("chrom"),  std::string_view("google-chrome"),
    std::string_view("brave"),     std::string_view("msedge"), std::string_view("microsoft-edge"),
    std::string_view("vivaldi"),   std::string_view("opera"),  std::string_view("epiphany"),
    std::string_view("librewolf"),
};

// Volume controls keep a stream on every input to show its level.
constexpr std::array kVolumeControls = {
    std::string_view("org.pulseaudio.pavucontrol"),
    std::string_view("org.gnome.volumecontrol"),
    std::string_view("org.gnome.settings"),
    std::string_view("org.kde.plasma-pa"),
    std::string_view("org.kde.kmix"),
    std::string_view("org.xfce.pulseaudio-plugin"),
};

// A missing property reads as empty, which the checks below take as unset or as no match.
std::string property(const AudioStream& stream, const std::string& key) {
    const auto found = stream.properties.find(key);
    return found == stream.properties.end() ? std::string() : found->second;
}

// Only the name is lowered, so the prefixes themselves must be written in lower case. "Chromium"
// becomes "chromium" and matches "chrom".
template <std::size_t N>
bool starts_with_any(const std::string& name, const std::array<std::string_view, N>& prefixes) {
    const std::string lower = to_lower_ascii(name);
    return std::ranges::any_of(prefixes,
                               [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

// Any other text counts as set, such as "1" or "true".
bool is_set(const std::string& flag) {
    return !flag.empty() && flag != "0" && flag != "false";
}

bool is_level_meter(const AudioStream& stream) {
    return stream.resample_method == "peaks" || is_set(property(stream, "stream.monitor")) ||
           is_set(property(stream, "resample.peaks"));
}

// Compares the whole id, unlike the prefix lists, so an id that merely begins like one of these
// does not match.
bool is_volume_control(const AudioStream& stream) {
    const std::string id = to_lower_ascii(property(stream, "application.id"));
    return std::ranges::find(kVolumeControls, id) != kVolumeControls.end();
}

}  // namespace

// The binary is preferred as the key and the name as the label, each standing in for the other
// when empty. Binary "zoom" with name "Zoom Meeting" gives key "zoom" and label "Zoom Meeting";
// with neither, the stream has no owner and is not followed.
std::optional<StreamOwner> stream_owner(const AudioStream& stream) {
    const std::string binary = property(stream, "application.process.binary");
    const std::string name = property(stream, "application.name");
    const std::string key = binary.empty() ? name : binary;
    if (key.empty()) return std::nullopt;
    return StreamOwner{.key = key, .label = name.empty() ? key : name};
}

// The first match decides, so the order matters. The exclusions come first: a calls app that
// records a monitor is still Never. The phone role comes before the browsers: a browser stream
// that carries it is a CallsApp and counts after 10 s instead of 30 s.
StreamKind stream_kind(const AudioStream& stream) {
    if (stream.from_this_application || stream.records_monitor || is_level_meter(stream) ||
        is_volume_control(stream) || !stream_owner(stream))
        return StreamKind::Never;
    const std::string binary = property(stream, "application.process.binary");
    const std::string name = property(stream, "application.name");
    if (property(stream, "media.role") == "phone" || starts_with_any(binary, kCallsApps) ||
        starts_with_any(name, kCallsApps))
        return StreamKind::CallsApp;
    if (starts_with_any(binary, kBrowsers) || starts_with_any(name, kBrowsers))
        return StreamKind::Browser;
    return StreamKind::Other;
}

// No value means that the kind does not count however long it sounds. Only Other depends on the
// setting: 10 s with any_application, otherwise none.
std::optional<std::chrono::seconds> time_to_count(StreamKind kind, bool any_application) {
    switch (kind) {
        case StreamKind::CallsApp:
            return 10s;
        case StreamKind::Browser:
            return 30s;
        case StreamKind::Other:
            return any_application ? std::optional(10s) : std::nullopt;
        case StreamKind::Never:
            return std::nullopt;
    }
    // The cases above all return, so only a value outside the enumeration gets here.
    return std::nullopt;
}

}  // namespace taliro::calls
