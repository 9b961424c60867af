#include "modules/transcription/live_sidecar_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/json_reader.hpp"
#include "modules/capture/wav_writer.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

using nlohmann::json;

// The sidecar's own readers: each answers nothing for a member that is missing or of another
// type, so that a damaged file is told apart from a sound one and never read half.
const json* sidecar_member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto member = object.find(name);
    return member == object.end() ? nullptr : &*member;
}

std::optional<std::uint64_t> sidecar_count(const json& object, const char* name) {
    const json* member = sidecar_member(object, name);
    if (!member || !member->is_number_unsigned()) return std::nullopt;
    return member->get<std::uint64_t>();
}

std::optional<double> sidecar_seconds(const json& object, const char* name) {
    const json* member = sidecar_member(object, name);
    if (!member || !member->is_number()) return std::nullopt;
    return member->get<double>();
}

const std::string* sidecar_text(const json& object, const char* name) {
    const json* member = sidecar_member(object, name);
    return member && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

// Missing and null both mean "none"; anything else must be of its type.
bool sidecar_member_absent(const json* member) {
    return member == nullptr || member->is_null();
}

std::optional<TranscriptSegment> sidecar_transcript_segment(const json& value) {
    const auto start = sidecar_seconds(value, "start");
    const auto end = sidecar_seconds(value, "end");
    const std::string* text = sidecar_text(value, "text");
    const json* speaker = sidecar_member(value, "speaker");
    if (!start || !end || !text || (!sidecar_member_absent(speaker) && !speaker->is_string()))
        return std::nullopt;
    return TranscriptSegment{.start = *start,
                             .end = *end,
                             .speaker = sidecar_member_absent(speaker)
                                            ? std::nullopt
                                            : std::optional(speaker->get<std::string>()),
                             .text = *text};
}

std::optional<Transcript> sidecar_transcript(const json& value) {
    const std::string* text = sidecar_text(value, "text");
    const json* segments = sidecar_member(value, "segments");
    if (!text || !segments || !segments->is_array()) return std::nullopt;
    Transcript transcript{.text = *text, .segments = {}};
    for (const json& element : *segments) {
        auto segment = sidecar_transcript_segment(element);
        if (!segment) return std::nullopt;
        transcript.segments.push_back(std::move(*segment));
    }
    return transcript;
}

std::optional<LiveSegmentRecord> sidecar_segment(const json& value) {
    const auto first = sidecar_count(value, "firstFrame");
    const auto end = sidecar_count(value, "endFrame");
    const auto tries = sidecar_count(value, "tries");
    if (!first || !end || !tries || *tries > UINT32_MAX) return std::nullopt;
    LiveSegmentRecord record{
        .first_frame = *first, .end_frame = *end, .tries = static_cast<std::uint32_t>(*tries)};
    if (const json* transcript = sidecar_member(value, "transcript");
        !sidecar_member_absent(transcript)) {
        record.transcript = sidecar_transcript(*transcript);
        if (!record.transcript) return std::nullopt;
    }
    return record;
}

std::optional<LiveSidecar> sidecar_from_json(const json& value) {
    const auto version = sidecar_count(value, "version");
    const std::string* track = sidecar_text(value, "track");
    const auto rate = sidecar_count(value, "sampleRate");
    const auto started = sidecar_count(value, "startedAtEpochMs");
    const json* segments = sidecar_member(value, "segments");
    if (!version || *version > UINT32_MAX || !track || !rate || *rate > UINT32_MAX || !started ||
        !segments || !segments->is_array())
        return std::nullopt;
    LiveSidecar sidecar{.version = static_cast<std::uint32_t>(*version),
                        .track = *track,
                        .sample_rate = static_cast<std::uint32_t>(*rate),
                        .started_at_epoch_ms = *started,
                        .segments = {}};
    for (const json& element : *segments) {
        auto segment = sidecar_segment(element);
        if (!segment) return std::nullopt;
        sidecar.segments.push_back(std::move(*segment));
    }
    return sidecar;
}

// What a track holds, as the sidecar beside it must agree with: its file name, the time its first
// sample was stamped with, and its layout on disk.
struct LiveSidecarOwner {
    std::string track;
    std::uint64_t started_at_epoch_ms = 0;
    capture::WavLayout layout;
};

// Why the sidecar's text cannot stand for the track's, or nothing when it can: it must be of this
// version, name this track and its first sample's time, count frames at the track's rate, and its
// segments must follow one another from the first frame without a gap or an overlap and end
// within what the track holds.
std::optional<std::string> sidecar_fault(const LiveSidecar& sidecar,
                                         const LiveSidecarOwner& owner) {
    if (sidecar.version != LiveSidecar{}.version)
        return fmt::format("it is of version {}", sidecar.version);
    if (sidecar.track != owner.track)
        return fmt::format("it belongs to the track {}", sidecar.track);
    if (sidecar.started_at_epoch_ms != owner.started_at_epoch_ms)
        return "it belongs to a recording started at another time";
    if (sidecar.sample_rate != owner.layout.sample_rate)
        return fmt::format("it counts {} frames a second, the track {}", sidecar.sample_rate,
                           owner.layout.sample_rate);
    std::uint64_t expected_first = 0;
    for (std::size_t i = 0; i < sidecar.segments.size(); ++i) {
        const auto& segment = sidecar.segments[i];
        if (segment.first_frame != expected_first)
            return fmt::format("segment {} begins at frame {}, not {}", i + 1, segment.first_frame,
                               expected_first);
        if (segment.end_frame <= segment.first_frame)
            return fmt::format("segment {} ends where it begins or before", i + 1);
        expected_first = segment.end_frame;
    }
    if (expected_first > owner.layout.frame_count())
        return fmt::format("its segments end at frame {}, past the track's {}", expected_first,
                           owner.layout.frame_count());
    return std::nullopt;
}

void tell_sidecar_ignored(const std::filesystem::path& track, const std::string& why) {
    write_diagnostic_line(fmt::format(
        "[taliro-companion] the live transcript of {} is not used, the whole track is sent: {}",
        track.string(), why));
}

}  // namespace

std::optional<LiveSidecar> read_live_sidecar(const std::filesystem::path& track) {
    const auto path = live_sidecar_path(track);
    const auto text = read_file(path);
    // No sidecar is the usual case of a recording made without live transcription.
    if (!text) return std::nullopt;
    const auto layout = capture::read_wav_layout(track);
    const auto stamp = capture::read_start_stamp(track);
    if (!layout || !stamp) {
        tell_sidecar_ignored(track, "the track carries no readable header or start time");
        return std::nullopt;
    }
    const auto parsed = read_json(*text);
    if (!parsed) {
        tell_sidecar_ignored(track, parsed.error());
        return std::nullopt;
    }
    auto sidecar = sidecar_from_json(*parsed);
    if (!sidecar) {
        tell_sidecar_ignored(track, "a member is missing or of the wrong type");
        return std::nullopt;
    }
    const LiveSidecarOwner owner{
        .track = track.filename().string(), .started_at_epoch_ms = *stamp, .layout = *layout};
    if (const auto fault = sidecar_fault(*sidecar, owner)) {
        tell_sidecar_ignored(track, *fault);
        return std::nullopt;
    }
    return sidecar;
}

}  // namespace taliro
