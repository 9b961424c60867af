/*
 * Keeps the list of unanswered offers as a small text file that is read whole and replaced whole.
 * Reading drops lines whose recording is gone or whose name is not acceptable, so closing an
 * offer, which reads, filters and writes back, also clears out such stale lines. File names alone
 * are stored, and paths are rebuilt from the directory given.
 */
#include "modules/recordings/recovery_offers.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "base/diagnostics.hpp"
#include "modules/recordings/recording_names.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// The list holds one offer per line: the recording's file name, a tab, and the system track's
// file name or nothing.

// Only a plain name of a recording file in the directory itself is taken from the list.
bool is_listed_name(const std::string& name) {
    // Without the slash test, a line such as "taliro_companion_x/../../y" would pass the prefix
    // check and lead out of the directory.
    return is_recording_file_name(name) && name.find('/') == std::string::npos;
}

}  // namespace

std::vector<KeptRecording> read_recovery_offers(const fs::path& dir) {
    std::vector<KeptRecording> offers;
    const auto text = read_file(dir / kRecoveryOffersFile);
    if (!text) return offers;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        // With no tab, substr takes the whole line as the recording and the track stays empty,
        // which is_listed_name refuses, so the offer has no system track.
        const std::string recording = line.substr(0, tab);
        const std::string track = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (!is_listed_name(recording) || !exists_following_links(dir / recording)) continue;
        KeptRecording offer{dir / recording, std::nullopt};
        // A missing track costs the offer only its track; a missing recording, above, costs the
        // whole offer.
        if (is_listed_name(track) && exists_following_links(dir / track))
            offer.system_track = dir / track;
        offers.push_back(std::move(offer));
    }
    return offers;
}

void write_recovery_offers(const fs::path& dir, const std::vector<KeptRecording>& offers) {
    const fs::path path = dir / kRecoveryOffersFile;
    if (offers.empty()) {
        (void)remove_file(path);
        return;
    }
    std::string text;
    for (const KeptRecording& offer : offers) {
        text += offer.path.filename().native();
        text += '\t';
        if (offer.system_track) text += offer.system_track->filename().native();
        text += '\n';
    }
    if (const auto written = replace_file(path, text); !written)
        write_diagnostic_line(
            "[taliro-companion] could not list the recordings offered for "
            "recovery in " +
            path.string() + ": " + written.error().message());
}

void close_recovery_offer(const fs::path& dir, const KeptRecording& answered) {
    auto offers = read_recovery_offers(dir);
    // Only the recording's path is compared, so an offer is closed even if its system track
    // differs from the answered one.
    std::erase_if(offers, [&](const KeptRecording& offer) { return offer.path == answered.path; });
    write_recovery_offers(dir, offers);
}

}  // namespace taliro
