#include "app/window/run_window.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/window/app_scheme.hpp"
#include "app/window/glib_ptr.hpp"
#include "app/window/main_window.hpp"
#include "app/window/setup_thread.hpp"
#include "base/diagnostics.hpp"
#include "lib/core.hpp"
#include "lib/instance_claim.hpp"

namespace taliro::window {
namespace {

constexpr const char* kNoDisplay =
    "taliro-companion: cannot open the application window: no graphical display is available "
    "(DISPLAY and WAYLAND_DISPLAY are unset or cannot be reached).\n"
    "To use the application without a window, run: taliro-companion --headless";

constexpr const char* kAlreadyRunning =
    "taliro-companion: Taliro Companion is already running for this user, but its window cannot "
    "be brought to the front from here (it may be running without a window, or there is no "
    "session bus). Use the running instance, or close it first.";

// What the GTK application's signal handlers need; the window exists before the application runs.
struct AppSignals {
    Core& core;
    PageEventSink& events;
    const WindowSetup& setup;
    std::unique_ptr<MainWindow> window;
};

struct ApplicationInfoUnref {
    void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
};

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* signals = static_cast<AppSignals*>(data);
    return signals->window ? signals->window->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref> info(
        webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "taliro-companion");
    webkit_application_info_set_version(info.get(), TALIRO_VERSION_MAJOR, TALIRO_VERSION_MINOR,
                                        TALIRO_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// The setup hook: runs once, after the application object exists and before the event loop.
void on_startup(GApplication* app, gpointer data) {
    auto* signals = static_cast<AppSignals*>(data);
    signals->core.start_background_work();
    signals->core.start_call_detection();
    signals->window->start_notifications(app);
}

// Also runs when a later start of the application hands over to this one: the window then comes
// to the front instead of a second one opening.
void on_activate(GApplication* app, gpointer data) {
    static_cast<AppSignals*>(data)->window->present(GTK_APPLICATION(app));
}

// A start while another instance runs: asks that instance, over the session bus, to bring its
// window to the front, and ends. Exit status 0 either way: the application is running.
int hand_over_to_running_instance() {
    const GObjectPtr<GApplication> app(
        g_application_new(kBundleIdentifier, G_APPLICATION_DEFAULT_FLAGS));
    GErrorOut error;
    const bool remote = g_application_register(app.get(), nullptr, error.out()) &&
                        g_application_get_is_remote(app.get());
    if (remote) {
        g_application_activate(app.get());
        g_application_quit(app.get());
    } else {
        write_diagnostic_line(kAlreadyRunning);
    }
    return 0;
}

}  // namespace

int run_window(WindowOptions options) {
    auto paths = AppPaths::from_environment();
    // Taken before the sweep and held until exit, so that no later start sweeps our files away.
    const InstanceClaim claim = claim_instance(paths);
    if (claim.held_by_another) return hand_over_to_running_instance();
    if (!claim.lock) write_diagnostic_line(sweep_skipped_line(claim));

    // The page is text and form controls: painted on the processor it holds about 40 MiB less
    // than through OpenGL, which on many machines runs in software anyway. Set before the web
    // process starts; a value the user set wins.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) {
        write_diagnostic_line(kNoDisplay);
        return 1;
    }
    // The icon installed under the identifier's name in the icon theme (none in a source build).
    gtk_window_set_default_icon_name(kBundleIdentifier);
    // The name desktop notifications carry.
    g_set_application_name("Taliro Companion");

    PageEventSink events;
    auto core = Core::start(std::move(paths), events, claim.start_mode());

    std::unique_ptr<WindowSetup> setup;
    run_on_setup_thread([&] {
        auto built = build_window_setup(options);
        if (!built) fatal_stop("the generated context failed during creation: " + built.error());
        setup = std::move(*built);
    });

    WebKitWebContext* web_context = webkit_web_context_get_default();
    register_app_scheme(web_context, *setup);

    AppSignals signals{*core, events, *setup, nullptr};
    if (options.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                         &signals);
    }

    // The page starts loading now, so that the web process starts while the application registers
    // on the session bus rather than after it.
    signals.window = std::make_unique<MainWindow>(*setup, core->router(), events);

    // Owning the application's name on the session bus lets a later start reach this window.
    GtkApplication* app = gtk_application_new(kBundleIdentifier, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), &signals);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &signals);
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    if (status != 0)
        fatal_stop("running the application failed: the GTK application ended with status " +
                   std::to_string(status));

    // Nothing is cleaned up at exit: calls still running are abandoned, and the next start's sweep
    // deals with any recording they leave behind.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace taliro::window
