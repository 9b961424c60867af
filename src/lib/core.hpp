#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/task_pool.hpp"
#include "handler/app_context.hpp"
#include "lib/router.hpp"
#include "platform/local_cloud_service.hpp"
#include "platform/secret_store.hpp"

namespace taliro {

// How much of the application's start-up a process runs.
enum class StartMode {
    // The window and --headless as the one running instance: the whole start-up sequence.
    Application,
    // --headless (or a window that could not tell) while another instance may be running: the
    // start-up sequence without the sweep, since the temporary files may be the other's.
    SecondInstance,
    // One `invoke` call: no start-up work, only what the command needs.
    SingleCall,
};

// Services the core otherwise takes from the machine; tests hand in their own.
struct CoreServices {
    // The store of the cloud credential; the platform's secret store when left empty.
    std::unique_ptr<SecretStore> secrets;
    // The cloud account API base URL; when left empty, the local service below, or else
    // TALIRO_SIDECAR_BASE, the built-in URL or the application's own local service.
    std::optional<std::string> cloud_api_base;
    std::unique_ptr<LocalCloudService> local_cloud_service;
};

// The running core without any window: the worker pool, the handlers' context and the router.
// The window and the headless transports each own one.
class Core {
  public:
    // Runs the start-up steps that come before any transport exists (for Application, the sweep
    // of leftover recordings) and builds the core.
    static std::unique_ptr<Core> start(AppPaths paths, EventSink& events, StartMode mode,
                                       CoreServices services = {});

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    // Waits for every call and background task in flight.
    ~Core();

    // Starts the background work that follows start-up; the window calls this from its setup
    // hook, --headless right after start().
    void start_background_work();
    // Starts noticing other applications' calls, which only the window offers to record.
    void start_call_detection();

    AppContext& context() { return m_context; }
    Router& router() { return m_router; }
    // Blocks until no call or background task is running.
    void wait_idle() { m_tasks.wait_idle(); }

  private:
    Core(AppPaths paths, EventSink& events, StartMode mode, CoreServices services,
         std::optional<KeptRecording> recoverable);

    StartMode m_mode;
    TaskPool m_tasks;
    cloud::CloudContext m_cloud;
    AppContext m_context;
    Router m_router;
};

}  // namespace taliro
