#pragma once

#include "lib/event_sink.hpp"
#include "lib/task_pool.hpp"
#include "platform/app_paths.hpp"

namespace taliro {

// What command handlers receive besides their arguments: the running application's directories,
// its event sink and its worker pool. Handlers share nothing else.
struct AppContext {
    AppPaths paths;
    EventSink& events;
    TaskPool& tasks;
};

}  // namespace taliro
