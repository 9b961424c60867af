#include "lib/core.hpp"

#include "base/diagnostics.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/registration.hpp"
#include "commands/call_detection.hpp"
#include "modules/recordings/recording_sweep.hpp"
#include "platform/runtime_dir.hpp"

namespace taliro {
namespace {

// The account API of this core: the one handed in, TALIRO_SIDECAR_BASE, the built-in URL, or, when
// the build says so, the application's own local service installed beside its executable.
std::variant<std::string, std::unique_ptr<LocalCloudService>> choose_api_base(
    const AppPaths& paths, CoreServices& services) {
    if (services.cloud_api_base) return std::move(*services.cloud_api_base);
    if (services.local_cloud_service) return std::move(services.local_cloud_service);
    if (auto base = cloud::api_base_from_environment()) return std::move(*base);
    const auto dir = own_executable_dir();
    return std::make_unique<LocalCloudService>(
        LocalCloudServiceOptions{.program = dir / "taliro-cloud-local",
                                 .ffmpeg = dir / "ffmpeg",
                                 .runtime_dir = runtime_dir(paths)});
}

}  // namespace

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
              choose_api_base(paths, services)},
      m_context{.paths = std::move(paths),
                .events = events,
                .tasks = m_tasks,
                .cloud = m_cloud,
                .recovered_recording = RecoveredRecordingState(std::move(recoverable)),
                // A process that lives on answers History while its index is first built.
                .history = HistoryBrowser(mode == StartMode::SingleCall
                                              ? HistoryBrowser::FirstBuild::WithinTheCall
                                              : HistoryBrowser::FirstBuild::InTheBackground)},
      m_router(m_context) {}

Core::~Core() {
    m_tasks.wait_idle();
    // Recordings still transcribed are only torn down now: the model change they held back has
    // no one left to serve.
    m_cloud.transcription_change.drop_waiting();
}

void Core::start_background_work() {
    if (m_mode == StartMode::SingleCall) return;
    cloud::spawn_ensure_registered(m_context);
}

void Core::start_call_detection() {
    EventSink& events = m_context.events;
    m_context.call_detection.start([&events](const calls::CallNotice& notice) {
        emit(events, commands::kCallOfferEvent, commands::call_offer_of(notice));
    });
}

}  // namespace taliro
