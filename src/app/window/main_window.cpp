/*
 * Builds the GTK window and its web view, joins the page to the router and the window services
 * through the bridge, and decides where the page may navigate and what it may record. Core events,
 * file drops and pressed notification buttons all reach the page through the bridge's
 * deliver_event. Focus and window-state signals run sight_changed, which decides whether a call
 * offer may go to the desktop. The constructor wires everything before it loads the page;
 * start_notifications and present follow once the application has started.
 */
#include "app/window/main_window.hpp"

#include <string>

#include "app/window/drag_drop.hpp"
#include "app/window/glib_ptr.hpp"
#include "base/diagnostics.hpp"
#include "base/json.hpp"

namespace taliro::window {
namespace {

const char* request_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Returns a new reference that the caller must release. Media streams have to be on before the
// page can ask to record; on_permission_request then answers each request.
WebKitSettings* page_settings(const WindowSetup& setup) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings,
                                                setup.options.page_source == PageSource::DevServer);
    return settings;
}

// Brings the window to the front for a press made outside it, on a notification's button. GTK
// stamps its focus request with the last event the window saw, which is older than the focus
// another window took since, so the request would lose; a request without a stamp is one of now.
void bring_to_front(GtkWindow* window) {
    gtk_window_present(window);
    if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_focus(shown, GDK_CURRENT_TIME);
}

}  // namespace

MainWindow::MainWindow(const WindowSetup& setup, Router& router, PageEventSink& events)
    : m_setup(setup), m_events(events), m_services(*setup.dialogs) {
    // A plain window: an application takes windows only once it has started, which is later.
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Closing the window destroys the widget while this object lives on. The weak pointer then
    // sets m_window to null, which keeps the destructor from destroying it a second time.
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    gtk_widget_set_name(m_window, setup.label.c_str());
    gtk_window_set_title(GTK_WINDOW(m_window), setup.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), setup.width, setup.height);

    GObjectPtr<WebKitSettings> settings(page_settings(setup));
    // The web context and the automation flag can be set only at construction, hence g_object_new.
    // The view takes its own reference to the settings, so the local one may go.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                          webkit_web_context_get_default(), "settings",
                                          settings.get(), "is-controlled-by-automation",
                                          setup.options.automation == Automation::On, nullptr));
    // A new widget's reference is floating: sinking it makes it ours, and the container then adds
    // its own. This keeps m_view valid after the window is gone.
    m_view_ref.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(m_view)));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    m_services.set_parent(GTK_WINDOW(m_window));
    m_services.set_offer_notification(&m_offer_notification);
    g_signal_connect(
        m_window, "notify::is-active",
        G_CALLBACK(+[](GtkWindow*, GParamSpec*, MainWindow* self) { self->sight_changed(); }),
        this);
    g_signal_connect(m_window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState*, MainWindow* self) {
                         self->sight_changed();
                         return FALSE;
                     }),
                     this);
    m_bridge =
        std::make_unique<Bridge>(m_view, setup.origins, setup.bridge_script, router, m_services);
    m_events.attach(m_bridge.get());
    // Once the window is destroyed, the sink drops events instead of passing them to a page
    // without a window.
    g_signal_connect_swapped(m_window, "destroy",
                             G_CALLBACK(+[](PageEventSink* events) { events->attach(nullptr); }),
                             &m_events);

    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(&MainWindow::on_permission_request),
                     this);
    // WebDriver ends its session by asking the page to close.
    g_signal_connect_swapped(m_view, "close", G_CALLBACK(gtk_widget_destroy), m_window);
    install_file_drop(GTK_WIDGET(m_view), [this](const FileDragEvent& drag) {
        OrderedJson payload = {{"paths", drag.paths}, {"position", {{"x", drag.x}, {"y", drag.y}}}};
        m_bridge->deliver_event(event_name(drag.phase), to_json_text(payload));
    });
    // Comes last so that the bridge and the policy handlers are in place for the first load. That
    // load goes through on_decide_policy too, so the start address needs an allowed origin.
    webkit_web_view_load_uri(m_view, m_setup.start_uri.c_str());
}

// Detaches the sink and the handlers first, so that destroying the window calls nothing on an
// object already being torn down.
MainWindow::~MainWindow() {
    m_events.attach(nullptr);
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_window == nullptr) return;
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
}

void MainWindow::present(GtkApplication* app) {
    // Each activation comes here, but the window joins only once. GTK keeps the application
    // running while it has a window, so closing this one ends the event loop.
    if (gtk_window_get_application(GTK_WINDOW(m_window)) == nullptr)
        gtk_window_set_application(GTK_WINDOW(m_window), app);
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

// An offer that came earlier goes out during this call if the window is out of sight, because
// connect updates the notification.
void MainWindow::start_notifications(GApplication* app) {
    m_offer_notification.connect(make_desktop_notifier(
        app, [this](const std::string& action) { on_notification_action(action); }));
}

void MainWindow::sight_changed() {
    if (m_window == nullptr) return;
    // A window not yet realized has no GdkWindow and counts as minimised. One that is visible
    // while another window has the focus is not active, so it is out of sight as well and a
    // standing offer is sent.
    GdkWindow* shown = gtk_widget_get_window(m_window);
    const bool minimised =
        shown == nullptr || (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    m_offer_notification.set_in_sight(!minimised && gtk_widget_get_mapped(m_window) &&
                                      gtk_window_is_active(GTK_WINDOW(m_window)));
}

void MainWindow::on_notification_action(const std::string& action) {
    // After the notice is withdrawn no button is found: a late press leaves the window where it
    // is, yet its action still goes to the page.
    const auto* button = m_offer_notification.sent_button(action);
    // The notice itself, or a button that leads into the window, brings it to the front where the
    // desktop allows; the action runs either way.
    if ((action.empty() || (button != nullptr && button->opens_window)) && m_window != nullptr)
        bring_to_front(GTK_WINDOW(m_window));
    if (action.empty()) return;
    m_bridge->deliver_event("call-notification-action",
                            to_json_text(OrderedJson{{"action", action}}));
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    const auto* window = static_cast<MainWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (window->m_setup.origins.allows(request_uri(decision))) return FALSE;
            write_diagnostic_line(std::string("[taliro-companion] Refused to navigate to ") +
                                  request_uri(decision));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Refused whatever the address, even one of an allowed origin.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            break;
    }
    return FALSE;
}

gboolean MainWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                           gpointer self) {
    const auto* window = static_cast<MainWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    const bool own_page = uri != nullptr && window->m_setup.origins.allows(uri);
    // Request types not named below, such as geolocation, keep this refusal.
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Sound only: a request for microphone and camera together is refused whole, not cut down
        // to the microphone.
        allow = own_page && webkit_user_media_permission_is_for_audio_device(media) &&
                !webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // Lets the page name the microphones it may record.
        allow = own_page;
    }
    if (allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace taliro::window
