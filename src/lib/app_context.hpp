#pragma once

#include "cloud/cloud_context.hpp"
#include "lib/event_sink.hpp"
#include "lib/task_pool.hpp"
#include "modules/system_audio/system_audio_state.hpp"
#include "platform/app_paths.hpp"

namespace taliro {

// What command handlers receive besides their arguments: the running application's directories,
// its event sink, its worker pool, the cloud account's store and base URL, and the managed
// states that calls share. Handlers share nothing else.
struct AppContext {
    AppPaths paths;
    EventSink& events;
    TaskPool& tasks;
    cloud::CloudContext& cloud;
    SystemAudioState system_audio;
};

}  // namespace taliro
