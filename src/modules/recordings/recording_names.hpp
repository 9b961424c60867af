#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro {

// Every file the application makes in the temporary directory begins with this.
inline constexpr std::string_view kRecordingPrefix = "taliro_companion_";

// Parts of a name that mark a file derived from a recording (a working file or a capture track).
inline constexpr std::array<std::string_view, 7> kDerivedFileMarkers = {
    "_chunk_", "_fixed.", "_norm.", "_system.", "_meeting.", "_micsplit.", "_syssplit.",
};

// How the names of a system-audio capture and of a finished meeting mix end.
inline constexpr std::string_view kSystemTrackSuffix = "_system.wav";
inline constexpr std::string_view kMeetingMixSuffix = "_meeting.m4a";

// What the name of a track's live transcript adds to the track's file name; the sidecar lives and
// dies with its track.
inline constexpr std::string_view kLiveSidecarSuffix = ".live.json";

// The file name of the track a live transcript belongs to; nullopt for any other name, a
// half-written sidecar's included.
std::optional<std::string> track_of_live_sidecar(std::string_view name);

// Valid UTF-8, at least as long as the prefix, and beginning with it.
bool is_recording_file_name(std::string_view name);
// A recording file name with a derived-file marker anywhere in it.
bool is_derived_file_name(std::string_view name);

// "taliro_companion_{uuid}.{extension}", a recording the page hands over.
std::string temp_recording_name(std::string_view extension);
// "taliro_companion_{uuid}_system.wav", a system-audio capture.
std::string system_track_name();

// A mixed meeting: written as "taliro_companion_{uuid}_meeting.partial.m4a" and renamed to
// "taliro_companion_{uuid}_meeting.m4a" once complete, so that the start-up sweep can tell a
// finished mix, worth recovering, from one cut off half-way. The uuid is that of the meeting's
// system-audio capture, "taliro_companion_{uuid}_system.wav", so that the sweep can tell a mix
// whose tracks are still there (one too short to replace them); a fresh one when the system
// track is not named so.
struct MeetingMixNames {
    std::string unfinished;
    std::string finished;
};
MeetingMixNames meeting_mix_names(std::string_view system_track_name);

// The name of the system-audio capture a finished mix was made from, for a name of
// meeting_mix_names; nullopt for any other name.
std::optional<std::string> system_track_of_mix(std::string_view mix_name);

// Claims a working file "<stem><suffix>" in `dir` (suffix such as "_norm.wav" or "_chunk_2.wav"),
// or, when that name is already taken (a user's own file, or a concurrent run's), the first free
// one of "<stem>-2<suffix>", "<stem>-3<suffix>", …. The name is claimed by creating an empty
// file; from then on the caller owns that file and deletes it when done. The claimed names keep
// their marker, so leftovers in the temporary directory are still swept.
tl::expected<std::filesystem::path, std::string> claim_working_file(
    const std::filesystem::path& dir, std::string_view stem, std::string_view suffix);

}  // namespace taliro
