/*
 * Answers requests under the app scheme from files held in memory. register_app_scheme hands
 * WebKit a raw pointer to the window setup; for each request serve_page_file gets it back, checks
 * the origin, looks up the path and lets respond build the reply. Found and missing files both go
 * through respond, so both carry the Content-Security-Policy and nosniff headers.
 */
#include "app/window/app_scheme.hpp"

#include <string>
#include <string_view>

#include "app/window/glib_ptr.hpp"

namespace taliro::window {
namespace {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string* bytes, std::string_view content_type, const std::string& csp) {
    // Static because the stream below reads the bytes in place, without a copy, possibly after
    // this function has returned.
    static const std::string kNotFound = "Not found";
    if (bytes == nullptr) bytes = &kNotFound;
    // The asset outlives every response: it belongs to the window setup, which lives until exit.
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
    // Takes ownership of headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* setup = static_cast<const WindowSetup*>(data);
    const Asset* asset = nullptr;
    // A refused origin leaves asset null and so gets the same 404 as a missing file.
    if (setup->origins.allows(webkit_uri_scheme_request_get_uri(request))) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        asset = setup->assets.find(path != nullptr ? path : "/");
    }
    if (asset == nullptr) {
        respond(request, 404, "Not Found", nullptr, "text/plain", setup->content_security_policy);
        return;
    }
    respond(request, 200, "OK", &asset->bytes, asset->content_type, setup->content_security_policy);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const WindowSetup& setup) {
    // WebKit keeps the bare pointer, with no destroy callback, so setup must outlive the use of
    // the scheme. The const_cast only satisfies gpointer; serve_page_file reads it back as const.
    webkit_web_context_register_uri_scheme(web_context, kAppScheme, &serve_page_file,
                                           const_cast<WindowSetup*>(&setup), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // A secure origin may capture the microphone; CORS lets the page load its module script.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace taliro::window
