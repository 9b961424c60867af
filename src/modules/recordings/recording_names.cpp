/*
 * Builds and takes apart the file names that tie a recording to the files made from it, and claims
 * unused names on disk. A meeting's system track and its mix share one stem, so swapping the
 * suffix leads from one name to the other without a stored link. Only claim_working_file touches
 * the disk.
 */
#include "modules/recordings/recording_names.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/uuid.hpp"

namespace taliro {
namespace {

// A claim gives up after this many taken names rather than loop for ever in a directory that
// refuses every new file.
constexpr int kMaxClaimAttempts = 1000;

}  // namespace

bool is_recording_file_name(std::string_view name) {
    return name.starts_with(kRecordingPrefix) && is_valid_utf8(name);
}

bool is_derived_file_name(std::string_view name) {
    return is_recording_file_name(name) &&
           std::any_of(kDerivedFileMarkers.begin(), kDerivedFileMarkers.end(),
                       [&](std::string_view marker) { return name.find(marker) != name.npos; });
}

std::string temp_recording_name(std::string_view extension) {
    return fmt::format("{}{}.{}", kRecordingPrefix, new_uuid_v4(), extension);
}

std::string system_track_name() {
    return fmt::format("{}{}{}", kRecordingPrefix, new_uuid_v4(), kSystemTrackSuffix);
}

MeetingMixNames meeting_mix_names(std::string_view system_track_name) {
    // Both the prefix and the suffix must fit before the stem is reused:
    // "taliro_companion_X_system.wav" gives "taliro_companion_X_meeting.m4a", while
    // "talk_system.wav" gets a new stem.
    const bool ours = is_recording_file_name(system_track_name) &&
                      system_track_name.ends_with(kSystemTrackSuffix);
    const std::string stem = ours ? std::string(system_track_name.substr(
                                        0, system_track_name.size() - kSystemTrackSuffix.size()))
                                  : fmt::format("{}{}", kRecordingPrefix, new_uuid_v4());
    // The unfinished name carries the "_meeting." marker but does not end in kMeetingMixSuffix, so
    // is_derived_file_name accepts it and system_track_of_mix turns it down.
    return {.unfinished = stem + "_meeting.partial.m4a",
            .finished = fmt::format("{}{}", stem, kMeetingMixSuffix)};
}

std::optional<std::string> system_track_of_mix(std::string_view mix_name) {
    if (!is_recording_file_name(mix_name) || !mix_name.ends_with(kMeetingMixSuffix))
        return std::nullopt;
    return fmt::format("{}{}", mix_name.substr(0, mix_name.size() - kMeetingMixSuffix.size()),
                       kSystemTrackSuffix);
}

tl::expected<std::filesystem::path, std::string> claim_working_file(
    const std::filesystem::path& dir, std::string_view stem, std::string_view suffix) {
    // The first attempt adds no number, so the names tried run from "<stem><suffix>" through
    // "<stem>-2<suffix>" to "<stem>-1000<suffix>".
    for (int attempt = 1; attempt <= kMaxClaimAttempts; ++attempt) {
        const auto candidate = dir / (attempt == 1 ? fmt::format("{}{}", stem, suffix)
                                                   : fmt::format("{}-{}{}", stem, attempt, suffix));
        const auto created = create_new_file(candidate);
        if (created) return candidate;
        // Only a taken name is worth another try; an error such as a missing directory would meet
        // the next name as well.
        if (created.error() != std::errc::file_exists)
            return tl::unexpected(fmt::format("Cannot create working file {}: {}",
                                              candidate.string(), created.error().message()));
    }
    return tl::unexpected(
        fmt::format("Cannot create working file {}{} in {}: every candidate name is taken", stem,
                    suffix, dir.string()));
}

std::optional<std::string> track_of_live_sidecar(std::string_view name) {
    // A name that is the suffix and nothing else would leave an empty track name, so it is refused
    // too.
    if (!name.ends_with(kLiveSidecarSuffix) || name.size() == kLiveSidecarSuffix.size())
        return std::nullopt;
    return std::string(name.substr(0, name.size() - kLiveSidecarSuffix.size()));
}

}  // namespace taliro
