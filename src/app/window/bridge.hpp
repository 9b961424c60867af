#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "app/window/origin.hpp"
#include "app/window/window_service_host.hpp"
#include "lib/router.hpp"

namespace taliro::window {

// Connects the page to the core and the window's services: window.__TALIRO__ in the page, the
// "taliro" message channel with replies, and event delivery back. Only a page whose origin the
// policy allows is served; results and events cross as JSON text, never as code. Main thread only.
class Bridge {
  public:
    Bridge(WebKitWebView* view, const OriginPolicy& origins, const std::string& bridge_script,
           Router& router, WindowServiceHost& services);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    ~Bridge();

    // Hands an event to the page's listeners; `payload_json` is the payload as JSON text.
    void deliver_event(const std::string& event, const std::string& payload_json);

  private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    bool page_is_allowed() const;

    WebKitWebView* m_view;
    WebKitUserContentManager* m_content;
    const OriginPolicy& m_origins;
    Router& m_router;
    WindowServiceHost& m_services;
    gulong m_handler_id = 0;
};

}  // namespace taliro::window
