#include "commands/recovery.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "modules/capture/wav_writer.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/recordings/recovery_offers.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "modules/transcription/live_sidecar_reader.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

// Milliseconds since 1970 of the last modification, rounded down; 0 when the time cannot be
// read or lies before 1970.
std::uint64_t modified_epoch_ms(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(time).time_since_epoch());
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

// The audio's length in seconds as probe_duration measures it; nullopt when it cannot.
std::optional<double> measured_seconds(const fs::path& executable_dir, const fs::path& path) {
    const auto duration = probe_duration(executable_dir, path);
    return duration ? std::optional(*duration) : std::nullopt;
}

// When a track's first sample was recorded: the time a core capture stamped into it, or else its
// last write less its length (measured only then), as near as that comes.
std::optional<double> track_start_ms(const fs::path& path,
                                     const std::function<std::optional<double>()>& length) {
    if (const auto stamp = capture::read_start_stamp(path)) return static_cast<double>(*stamp);
    const auto modified = modified_epoch_ms(path);
    if (modified == 0) return std::nullopt;
    const auto seconds = length();
    if (!seconds) return std::nullopt;
    return static_cast<double>(modified) - *seconds * 1000.0;
}

// How many milliseconds the system track began before the microphone, as mix_meeting_audio
// takes it; 0 when the two cannot be placed.
std::int64_t system_lead_ms(const fs::path& microphone, std::optional<double> microphone_seconds,
                            const fs::path& system, const fs::path& executable_dir) {
    const auto microphone_start = track_start_ms(microphone, [&] { return microphone_seconds; });
    if (!microphone_start) return 0;
    const auto system_start =
        track_start_ms(system, [&] { return measured_seconds(executable_dir, system); });
    if (!system_start) return 0;
    return std::llround(*microphone_start - *system_start);
}

// Adds what the track's sidecar holds of its text to `text`, as its live transcript showed it;
// the seconds transcribed, or nothing when the track has no sidecar fit to use.
std::optional<double> add_text_so_far(const fs::path& track, std::vector<LiveSegmentUpdate>& text) {
    const auto sidecar = read_live_sidecar(track);
    if (!sidecar) return std::nullopt;
    const std::string label =
        track.filename().native().ends_with(kSystemTrackSuffix) ? "system" : "microphone";
    const double rate = sidecar->sample_rate;
    double seconds = 0;
    for (std::size_t i = 0; i < sidecar->segments.size(); ++i) {
        const auto& segment = sidecar->segments[i];
        if (!segment.transcript) continue;
        const double start = static_cast<double>(segment.first_frame) / rate;
        const double end = static_cast<double>(segment.end_frame) / rate;
        seconds += end - start;
        text.push_back({.track = label,
                        .index = i,
                        .start = start,
                        .end = end,
                        .state = "done",
                        .transcript = segment.transcript});
    }
    return seconds;
}

// The text so far of the recording and, for a meeting cut off before its mix, of its other side;
// a meeting counts as far as its less transcribed track.
void add_transcript_so_far(RecoverableRecording& record, const fs::path& path,
                           const std::optional<fs::path>& system_track) {
    const auto own = add_text_so_far(path, record.text_so_far);
    if (!system_track) {
        record.transcribed_seconds = own;
        return;
    }
    const auto other = add_text_so_far(*system_track, record.text_so_far);
    if (own || other) record.transcribed_seconds = std::min(own.value_or(0), other.value_or(0));
}

}  // namespace

Result<std::optional<RecoverableRecording>> find_recoverable_recording(AppContext& context) {
    const auto kept = context.recovered_recording.peek();
    if (!kept) return std::nullopt;
    const fs::path& path = kept->path;

    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The file has gone since start-up: there is nothing to offer.
    if (ec) return std::nullopt;

    RecoverableRecording record{
        .path = to_valid_utf8(path.native()),
        .size_bytes = static_cast<std::uint64_t>(size),
        .modified_epoch_ms = modified_epoch_ms(path),
        // A recording whose length cannot be measured is still worth offering.
        .duration_seconds = measured_seconds(context.executable_dir, path),
        .meeting = path.filename().native().ends_with(kMeetingMixSuffix),
    };
    // A meeting cut off before its mix: the page mixes the two tracks when it takes them over.
    if (kept->system_track && exists_following_links(*kept->system_track)) {
        record.system_path = to_valid_utf8(kept->system_track->native());
        record.sys_lead_ms = system_lead_ms(path, record.duration_seconds, *kept->system_track,
                                            context.executable_dir);
    }
    add_transcript_so_far(record, path, record.system_path ? kept->system_track : std::nullopt);
    return record;
}

Result<NoResult> release_recoverable_recording(const ReleaseRecoverableRecordingArgs& args,
                                               AppContext& context) {
    const auto kept = context.recovered_recording.take();
    if (!kept) return nullptr;
    // Answered: from now on the page decides what becomes of it, and the sweep need not keep it.
    if (const auto dir = context.paths.temp_dir()) close_recovery_offer(*dir, *kept);
    if (!args.delete_file) return nullptr;
    for (const auto* track : {&kept->path, kept->system_track ? &*kept->system_track : nullptr})
        if (track) {
            (void)remove_file(*track);
            remove_live_sidecar(*track);
        }
    return nullptr;
}

}  // namespace taliro::commands
