#include "lib/core.hpp"

#include "cloud/endpoints.hpp"
#include "cloud/registration.hpp"

namespace taliro {

std::unique_ptr<Core> Core::start(AppPaths paths, EventSink& events, StartMode mode,
                                  CoreServices services) {
    return std::unique_ptr<Core>(new Core(std::move(paths), events, mode, std::move(services)));
}

Core::Core(AppPaths paths, EventSink& events, StartMode mode, CoreServices services)
    : m_mode(mode),
      m_cloud{services.secrets ? std::move(services.secrets) : make_platform_secret_store(),
              services.cloud_api_base ? std::move(*services.cloud_api_base)
                                      : cloud::api_base_from_environment()},
      m_context{std::move(paths), events, m_tasks, m_cloud},
      m_router(m_context) {}

Core::~Core() {
    m_tasks.wait_idle();
}

void Core::start_background_work() {
    if (m_mode != StartMode::Application) return;
    cloud::spawn_ensure_registered(m_context);
}

}  // namespace taliro
