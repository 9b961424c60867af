// The floor for this stack: a WebKitGTK window that loads one embedded page and answers one
// bridge call, nothing more. The start-up benchmark measures the application against it. Its one
// call opens the application's config.json, so the benchmark marks it the way it marks the
// application's first call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bare window</title></head>
<body><p id="answer">Waiting…</p>
<script>
window.webkit.messageHandlers.bridge.postMessage("load_app_config");
window.answer = (text) => { document.getElementById("answer").textContent = text; };
</script></body></html>)";

std::string config_path() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    return std::string(data_home != nullptr ? data_home : "/tmp") +
           "/com.mervantis.taliro-companion/config.json";
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
}

void answer_call(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    std::ifstream file(config_path());
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const std::string script = "window.answer(" + std::to_string(text.size()) + " + ' bytes')";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    // The application window's default size: what the web view paints and holds scales with it.
    gtk_window_set_default_size(GTK_WINDOW(window), 980, 860);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(answer_call), view);
    webkit_user_content_manager_register_script_message_handler(content, "bridge");
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    GtkApplication* app =
        gtk_application_new("com.mervantis.taliro-bare-window", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
