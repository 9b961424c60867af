#include "app/window/main_window.hpp"

#include <cstdio>

#include "app/window/drag_drop.hpp"
#include "app/window/glib_ptr.hpp"
#include "base/json.hpp"

namespace taliro::window {
namespace {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string* bytes, std::string_view content_type, const std::string& csp) {
    static const std::string kNotFound = "Not found";
    if (bytes == nullptr) bytes = &kNotFound;
    // The asset outlives every response: it belongs to the context, which lives until exit.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
        bytes->data(), static_cast<gssize>(bytes->size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes->size())));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* context = static_cast<const ShellContext*>(data);
    const Asset* asset = nullptr;
    if (context->origins.allows(webkit_uri_scheme_request_get_uri(request))) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        asset = context->assets.find(path != nullptr ? path : "/");
    }
    if (asset == nullptr) {
        respond(request, 404, "Not Found", nullptr, "text/plain", context->content_security_policy);
        return;
    }
    respond(request, 200, "OK", &asset->bytes, asset->content_type,
            context->content_security_policy);
}

const char* request_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

WebKitSettings* page_settings(const ShellContext& context) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(
        settings, context.options.page_source == PageSource::DevServer);
    return settings;
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const ShellContext& context) {
    webkit_web_context_register_uri_scheme(web_context, kAppScheme, &serve_page_file,
                                           const_cast<ShellContext*>(&context), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // A secure origin may capture the microphone; CORS lets the page load its module script.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

MainWindow::MainWindow(GtkApplication* app, const ShellContext& context, Router& router,
                       PageEventSink& events)
    : m_context(context), m_events(events), m_shell(*context.dialogs) {
    m_window = gtk_application_window_new(app);
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    gtk_widget_set_name(m_window, context.label.c_str());
    gtk_window_set_title(GTK_WINDOW(m_window), context.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), context.width, context.height);

    GObjectPtr<WebKitSettings> settings(page_settings(context));
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                          webkit_web_context_get_default(), "settings",
                                          settings.get(), "is-controlled-by-automation",
                                          context.options.automation == Automation::On, nullptr));
    m_view_ref.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(m_view)));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    m_shell.set_parent(GTK_WINDOW(m_window));
    m_bridge =
        std::make_unique<Bridge>(m_view, context.origins, context.bridge_script, router, m_shell);
    m_events.attach(m_bridge.get());
    g_signal_connect_swapped(m_window, "destroy",
                             G_CALLBACK(+[](PageEventSink* events) { events->attach(nullptr); }),
                             &m_events);

    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(&MainWindow::on_permission_request),
                     this);
    // WebDriver ends its session by asking the page to close.
    g_signal_connect_swapped(m_view, "close", G_CALLBACK(gtk_widget_destroy), m_window);
    install_file_drop(GTK_WIDGET(m_view), [this](const FileDragEvent& drag) {
        Value payload = {{"paths", drag.paths}, {"position", {{"x", drag.x}, {"y", drag.y}}}};
        m_bridge->deliver_event(event_name(drag.kind), to_json_text(payload));
    });
}

MainWindow::~MainWindow() {
    m_events.attach(nullptr);
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_window != nullptr) gtk_widget_destroy(m_window);
}

void MainWindow::present() {
    webkit_web_view_load_uri(m_view, m_context.start_uri.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    const auto* window = static_cast<MainWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (window->m_context.origins.allows(request_uri(decision))) return FALSE;
            std::fprintf(stderr, "[taliro-companion] Refused to navigate to %s\n",
                         request_uri(decision));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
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
    const bool own_page = uri != nullptr && window->m_context.origins.allows(uri);
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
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
