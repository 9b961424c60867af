#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "modules/transcription/live_track_transcriber.hpp"

namespace taliro {

// Live transcription within the running application: whether it is on, as last handed over, and
// the live transcription of each track recorded or stopped and not yet done with, by the track's
// path. Calls take the mutex only to look up or change the map, never while a track works.
struct LiveTranscriptionState {
    std::mutex mutex;
    bool enabled = false;
    std::map<std::filesystem::path, std::shared_ptr<LiveTrackTranscriber>> tracks;
    // Those of discarded recordings whose request in flight has not answered yet: a discard does
    // not wait for it, and the last of them is waited for when the application ends.
    std::vector<std::shared_ptr<LiveTrackTranscriber>> abandoned;
};

}  // namespace taliro
