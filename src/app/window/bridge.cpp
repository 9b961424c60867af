/*
 * Carries calls from the page to the router or the window services, and answers and events back.
 * The constructor injects the bridge script and opens the message channel; each message passes
 * through on_message to handle, which checks the page, parses the JSON text and picks the route by
 * its kind. A PendingReply travels with the call until its settlement arrives, while deliver_event
 * needs no prior request.
 */
#include "app/window/bridge.hpp"

#include <memory>

#include "app/window/glib_ptr.hpp"
#include "app/window/ui_thread.hpp"
#include "base/json.hpp"

namespace taliro::window {
namespace {

// The signal name in the constructor spells out the same channel and has to change with it.
constexpr const char* kChannel = "taliro";

// The page's promise for one call. Lives on the main thread only and answers once.
class PendingReply {
  public:
    // Both arguments are only lent by the caller, so references are taken here to let the answer
    // come after the signal handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(m_reply); }

    // Errors and rejections also go back as an ordinary string value, not as a script exception,
    // so the receiver has to read the outcome from the envelope.
    void send(const Settlement& settlement) {
        const std::string text = reply_envelope(settlement);
        GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
        webkit_script_message_reply_return_value(m_reply, value.get());
    }

  private:
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

}  // namespace

Bridge::Bridge(WebKitWebView* view, const OriginPolicy& origins, const std::string& bridge_script,
               Router& router, WindowServiceHost& services)
    : m_view(view),
      m_content(webkit_web_view_get_user_content_manager(view)),
      m_origins(origins),
      m_router(router),
      m_services(services) {
    // Injection at document start puts the script ahead of the page's own scripts; sub-frames do
    // not get it.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);
    // Connected before the channel is registered, so that no message arrives without a receiver.
    // The signal holds a raw this, which is why the destructor disconnects it.
    m_handler_id = g_signal_connect(m_content, "script-message-with-reply-received::taliro",
                                    G_CALLBACK(&Bridge::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, kChannel,
                                                                           nullptr);
}

Bridge::~Bridge() {
    g_signal_handler_disconnect(m_content, m_handler_id);
    webkit_user_content_manager_unregister_script_message_handler(m_content, kChannel);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<Bridge*>(self)->handle(message, reply);
    // TRUE tells WebKit that the message is handled and that the reply may follow later.
    return TRUE;
}

bool Bridge::page_is_allowed() const {
    // Read afresh on each check, since the view may have navigated in the meantime; a view without
    // a URI is refused.
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri != nullptr && m_origins.allows(uri);
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    if (!page_is_allowed()) {
        pending->send(Settlement::rejected("this page may not use the application bridge"));
        return;
    }
    nlohmann::json request;
    if (jsc_value_is_string(message)) {
        const GCharPtr text(jsc_value_to_string(message));
        request = nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
    }
    // A message that is not a string leaves request null, and bad JSON leaves it discarded;
    // neither is an object, so both iterators equal end() and the check below rejects the message.
    const auto route = request.is_object() ? request.find("kind") : request.end();
    const auto name = request.is_object() ? request.find("name") : request.end();
    if (route == request.end() || name == request.end() || !route->is_string() ||
        !name->is_string()) {
        pending->send(Settlement::rejected("the bridge message is not a call"));
        return;
    }
    // Moved out of the request, not copied: a recording's base64 text may be hundreds of megabytes.
    const auto found_args = request.find("args");
    nlohmann::json args =
        found_args == request.end() ? nlohmann::json::object() : std::move(*found_args);
    if (*route == "invoke") {
        // Settles on a worker thread; the reply goes back to the main thread, and the worker
        // gives up its share of the reply there too.
        m_router.dispatch(
            name->get<std::string>(), std::move(args),
            [pending = std::move(pending)](Settlement settlement) mutable {
                // Captures the reply and the settlement but not the Bridge, so a late answer does
                // not reach into a Bridge that is already gone.
                post_to_ui([pending = std::move(pending), settlement = std::move(settlement)] {
                    pending->send(settlement);
                });
            });
    } else if (*route == "service") {
        // Answers without post_to_ui, so a service has to settle on the main thread, where
        // PendingReply must stay.
        m_services.call(name->get<std::string>(), args,
                        [pending](Settlement settlement) { pending->send(settlement); });
    } else {
        pending->send(Settlement::rejected("the bridge message is not a call"));
    }
}

void Bridge::deliver_event(const std::string& event, const std::string& payload_json) {
    if (!page_is_allowed()) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    // The dictionary keys become the variables event and payload in the script, so their text is
    // passed as data and needs no escaping. The && skips a page that has no receiver installed,
    // and with a null callback the outcome is not awaited.
    webkit_web_view_call_async_javascript_function(
        m_view, "window.__TALIRO_DELIVER__ && window.__TALIRO_DELIVER__(event, payload);", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace taliro::window
