#include "lib/core.hpp"

namespace taliro {

std::unique_ptr<Core> Core::start(AppPaths paths, EventSink& events, StartMode mode) {
    return std::unique_ptr<Core>(new Core(std::move(paths), events, mode));
}

Core::Core(AppPaths paths, EventSink& events, StartMode mode)
    : m_mode(mode), m_context{std::move(paths), events, m_tasks}, m_router(m_context) {}

Core::~Core() {
    m_tasks.wait_idle();
}

void Core::start_background_work() {
    if (m_mode != StartMode::Application) return;
}

}  // namespace taliro
