#include "lib/core.hpp"

#include "base/diagnostics.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/registration.hpp"
#include "modules/recordings/recording_sweep.hpp"

namespace taliro {

std::unique_ptr<Core> Core::start(AppPaths paths, EventSink& events, StartMode mode,
                                  CoreServices services) {
    // The sweep comes first, before anything else of the application exists.
    std::optional<KeptRecording> recoverable;
    if (mode == StartMode::Application) {
        if (const auto temp_dir = paths.temp_dir())
            recoverable = cleanup_orphan_recordings(*temp_dir);
        else
            write_diagnostic_line("[taliro-companion] startup sweep skipped: " + temp_dir.error());
    }
    return std::unique_ptr<Core>(
        new Core(std::move(paths), events, mode, std::move(services), std::move(recoverable)));
}

Core::Core(AppPaths paths, EventSink& events, StartMode mode, CoreServices services,
           std::optional<KeptRecording> recoverable)
    : m_mode(mode),
      m_cloud{services.secrets ? std::move(services.secrets) : make_platform_secret_store(),
              services.cloud_api_base ? std::move(*services.cloud_api_base)
                                      : cloud::api_base_from_environment()},
      m_context{.paths = std::move(paths),
                .events = events,
                .tasks = m_tasks,
                .cloud = m_cloud,
                .recovered_recording = RecoveredRecordingState(std::move(recoverable))},
      m_router(m_context) {}

Core::~Core() {
    m_tasks.wait_idle();
}

void Core::start_background_work() {
    if (m_mode == StartMode::SingleCall) return;
    cloud::spawn_ensure_registered(m_context);
}

}  // namespace taliro
