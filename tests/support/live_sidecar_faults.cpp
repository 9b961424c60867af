/*
 * Builds one valid live sidecar and a table of ways to spoil it, so that a test can put each
 * spoiled text beside a track in turn. Most entries take the sound sidecar they are handed and go
 * through one of two wrappers: one changes the struct before it is serialised, the other the JSON
 * afterwards. The changes count on the two adjoining segments that sound_sidecar makes, and
 * put_sidecar_text then brings the result, or the lack of one, to disk.
 */
#include "support/live_sidecar_faults.hpp"

#include <utility>

#include "base/json.hpp"
#include "support/temp_dir.hpp"

namespace taliro::testing {
namespace {

std::string text_of(const LiveSidecar& sidecar) {
    return to_json_text(to_wire(sidecar));
}

// The sound sidecar changed by `change`, as text.
template <typename Change>
std::function<std::optional<std::string>(const LiveSidecar&)> changed(Change change) {
    // The returned function owns `change` and alters a copy, so one sound sidecar can serve every
    // fault in turn.
    return [change](const LiveSidecar& sound) -> std::optional<std::string> {
        LiveSidecar sidecar = sound;
        change(sidecar);
        return text_of(sidecar);
    };
}

// The sound sidecar's JSON changed by `change`, as text.
template <typename Change>
std::function<std::optional<std::string>(const LiveSidecar&)> edited(Change change) {
    // Editing the JSON instead of the struct lets a number become text or a required member
    // disappear, which a filled struct could not express.
    return [change](const LiveSidecar& sound) -> std::optional<std::string> {
        OrderedJson json = to_wire(sound);
        change(json);
        return json.dump();
    };
}

}  // namespace

LiveSidecar sound_sidecar(std::string_view track_name, std::uint64_t frames) {
    // Whole division: 48000 frames give segments 0 to 16000 and 16000 to 32000, and leave 32000 to
    // 48000 uncovered. The transcript's times reach 1.0 s, so the first third needs at least 16000
    // frames to contain them.
    const std::uint64_t third = frames / 3;
    return LiveSidecar{.track = std::string(track_name),
                       .sample_rate = 16000,
                       .started_at_epoch_ms = kTrackStartedAtEpochMs,
                       .segments = {{.first_frame = 0,
                                     .end_frame = third,
                                     .tries = 1,
                                     .transcript = Transcript{.text = "so far",
                                                              .segments = {{.start = 0.5,
                                                                            .end = 1.0,
                                                                            .speaker = std::nullopt,
                                                                            .text = "so far"}}}},
                                    {.first_frame = third, .end_frame = 2 * third, .tries = 3}}};
}

const std::vector<SidecarFault>& sidecar_faults() {
    // Built once, on the first call. With 48000 frames the first segment ends at 16000, so moving
    // the second one's start by 160 frames (10 ms at 16 kHz) puts it at 15840 for the overlap and
    // at 16160 for the gap. `frames` must be at least 480, or the subtraction would wrap below
    // zero.
    static const std::vector<SidecarFault> faults = {
        {"missing", [](const LiveSidecar&) { return std::nullopt; }},
        {"truncated",
         [](const LiveSidecar& sound) -> std::optional<std::string> {
             const std::string whole = text_of(sound);
             // Half of the text lacks at least the closing brace of the outer object, so it cannot
             // parse.
             return whole.substr(0, whole.size() / 2);
         }},
        {"not JSON", [](const LiveSidecar&) -> std::optional<std::string> { return "\x01\xff"; }},
        {"a frame written as text",
         edited([](OrderedJson& json) { json["segments"][1]["firstFrame"] = "1"; })},
        {"a negative frame",
         edited([](OrderedJson& json) { json["segments"][1]["endFrame"] = -1; })},
        {"a transcript without text",
         edited([](OrderedJson& json) { json["segments"][0]["transcript"].erase("text"); })},
        {"another recording's track name",
         changed([](LiveSidecar& sidecar) { sidecar.track = "taliro_companion_other.wav"; })},
        {"another recording's start time",
         changed([](LiveSidecar& sidecar) { sidecar.started_at_epoch_ms += 1; })},
        {"segments out of order", changed([](LiveSidecar& sidecar) {
             std::swap(sidecar.segments[0], sidecar.segments[1]);
         })},
        {"overlapping segments",
         changed([](LiveSidecar& sidecar) { sidecar.segments[1].first_frame -= 160; })},
        {"a gap between segments",
         changed([](LiveSidecar& sidecar) { sidecar.segments[1].first_frame += 160; })},
        {"a first segment that is not the track's beginning",
         changed([](LiveSidecar& sidecar) { sidecar.segments.erase(sidecar.segments.begin()); })},
        {"an empty segment", changed([](LiveSidecar& sidecar) {
             // Starts and ends where the last segment ends (32000 to 32000 in the example), so its
             // length is the only thing wrong with it.
             sidecar.segments.push_back({.first_frame = sidecar.segments.back().end_frame,
                                         .end_frame = sidecar.segments.back().end_frame});
         })},
        {"a segment past the recording's end", changed([](LiveSidecar& sidecar) {
             // Joins on without a gap but ends at twice two thirds of the track: 64000 for a track
             // of 48000 frames.
             sidecar.segments.push_back({.first_frame = sidecar.segments.back().end_frame,
                                         .end_frame = sidecar.segments.back().end_frame * 2});
         })},
        {"another sample rate", changed([](LiveSidecar& sidecar) { sidecar.sample_rate = 48000; })},
        {"another version", changed([](LiveSidecar& sidecar) { sidecar.version = 2; })},
    };
    return faults;
}

void put_sidecar_text(const std::filesystem::path& track, const std::optional<std::string>& text) {
    const auto path = live_sidecar_path(track);
    // Removing first covers the case of no text, and a file that is not there is no error here.
    std::filesystem::remove(path);
    if (text) write_bytes(path, *text);
}

}  // namespace taliro::testing
