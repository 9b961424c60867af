#include "modules/recordings/recording_sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/recordings/recovery_offers.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// Both tracks of a meeting are written until the process dies or the meeting stops, so their last
// writes lie about a second apart at most; separate recordings hardly ever end this close.
constexpr auto kSameMeeting = std::chrono::seconds(5);

// What a file left in the temporary directory holds.
enum class Holds : std::uint8_t {
    WorkingCopy,  // made from another file, which still exists or was already used up
    Recording,    // the page's recording or the core's microphone capture
    SystemTrack,  // a system-audio capture, made from no other file
    MeetingMix,   // a finished mix, the only copy once its tracks are deleted
};

Holds classify(std::string_view name) {
    if (name.ends_with(kSystemTrackSuffix)) return Holds::SystemTrack;
    if (name.ends_with(kMeetingMixSuffix)) return Holds::MeetingMix;
    return is_derived_file_name(name) ? Holds::WorkingCopy : Holds::Recording;
}

// A recording whose time cannot be read counts as made at 1970-01-01 00:00 UTC.
fs::file_time_type modification_time(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{});
    return time;
}

struct Candidate {
    fs::path path;
    fs::file_time_type time;
    Holds holds;
};

// The newest candidate holding `holds` that ended close to `kept`, if any.
const Candidate* meeting_partner(const std::vector<Candidate>& candidates, const Candidate& kept,
                                 Holds holds) {
    const Candidate* partner = nullptr;
    for (const auto& candidate : candidates) {
        const auto apart =
            candidate.time > kept.time ? candidate.time - kept.time : kept.time - candidate.time;
        if (candidate.holds == holds && apart <= kSameMeeting &&
            (!partner || candidate.time > partner->time))
            partner = &candidate;
    }
    return partner;
}

// The system-audio capture that a finished mix was made from, when it is still there.
const Candidate* own_system_track(const std::vector<Candidate>& candidates, const Candidate& mix) {
    const auto name = system_track_of_mix(mix.path.filename().native());
    if (!name) return nullptr;
    for (const auto& candidate : candidates)
        if (candidate.holds == Holds::SystemTrack && candidate.path.filename() == *name)
            return &candidate;
    return nullptr;
}

}  // namespace

std::optional<KeptRecording> cleanup_orphan_recordings(const fs::path& temp_dir) {
    std::error_code ec;
    fs::directory_iterator entries(temp_dir, ec);
    if (ec) return std::nullopt;

    std::size_t removed = 0;
    const auto remove_counted = [&](const fs::path& path) {
        if (remove_file(path)) ++removed;
    };
    std::vector<Candidate> candidates;
    std::vector<fs::path> sidecars;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const fs::path& path = entries->path();
        const std::string name = path.filename().native();
        if (!is_recording_file_name(name)) continue;
        // A live transcript goes the way of its track, decided below.
        if (name.find(kLiveSidecarSuffix) != std::string::npos) {
            sidecars.push_back(path);
            continue;
        }
        const Holds holds = classify(name);
        if (holds == Holds::WorkingCopy)
            remove_counted(path);
        else
            candidates.push_back({path, modification_time(path), holds});
    }

    std::optional<KeptRecording> kept;
    if (!candidates.empty()) {
        // The newest; on equal times the first listed.
        const auto newest = std::max_element(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
        const Candidate* recording = &*newest;
        const Candidate* system_track = nullptr;
        if (newest->holds == Holds::MeetingMix) {
            // Its tracks are still there only when it came out shorter than they are; they are
            // the whole meeting, mixed again on recovery.
            if (const auto* track = own_system_track(candidates, *newest))
                if (const auto* microphone =
                        meeting_partner(candidates, *track, Holds::Recording)) {
                    recording = microphone;
                    system_track = track;
                }
        } else if (newest->holds == Holds::Recording)
            system_track = meeting_partner(candidates, *newest, Holds::SystemTrack);
        else if (newest->holds == Holds::SystemTrack) {
            if (const auto* microphone = meeting_partner(candidates, *newest, Holds::Recording)) {
                recording = microphone;
                system_track = &*newest;
            }
        }
        kept = KeptRecording{recording->path,
                             system_track ? std::optional(system_track->path) : std::nullopt};
    }

    // What was offered before and never answered stays too, to be offered once it is the newest.
    std::vector<KeptRecording> offers = read_recovery_offers(temp_dir);
    if (kept) {
        std::erase_if(offers, [&](const KeptRecording& offer) { return offer.path == kept->path; });
        offers.insert(offers.begin(), *kept);
    }
    const auto is_offered = [&](const fs::path& path) {
        return std::any_of(offers.begin(), offers.end(), [&](const KeptRecording& offer) {
            return offer.path == path || offer.system_track == path;
        });
    };
    for (const auto& candidate : candidates)
        if (!is_offered(candidate.path)) remove_counted(candidate.path);
    for (const auto& sidecar : sidecars) {
        const auto track = track_of_live_sidecar(sidecar.filename().native());
        if (!track || !is_offered(temp_dir / *track)) remove_counted(sidecar);
    }
    write_recovery_offers(temp_dir, offers);

    if (removed > 0)
        write_diagnostic_line(
            fmt::format("[taliro-companion] startup sweep: removed {} orphan file(s) from {}",
                        removed, temp_dir.string()));
    for (const KeptRecording& offer : offers)
        for (const auto* path : {&offer.path, offer.system_track ? &*offer.system_track : nullptr})
            if (path)
                write_diagnostic_line(fmt::format(
                    "[taliro-companion] startup sweep: kept {} for recovery", path->string()));
    return kept;
}

}  // namespace taliro
