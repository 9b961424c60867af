/*
 * Sends the window's single notice through GNotification and routes every press back through one
 * string-parameter action on the application. The constructor registers that action, send()
 * attaches it to the notice and to each button with a different target, and on_activate() hands
 * the target it receives to the caller's handler. The object's address is the signal's user data,
 * so the action is withdrawn and disconnected when the object dies.
 */
#include <string>
#include <utility>

#include "app/window/desktop_notifier.hpp"
#include "app/window/glib_ptr.hpp"
#include "platform/app_paths.hpp"

namespace taliro::window {
namespace {

// The application's action that every button of the notice, and the notice itself, activates
// with the button's action as its target.
constexpr const char* kNoticeAction = "notification-button";
// One fixed id for every notice: sending under it again replaces the notice on screen, and
// withdraw() needs no record of what was sent.
constexpr const char* kNoticeId = "call-offer";

class GioDesktopNotifier final : public DesktopNotifier {
  public:
    GioDesktopNotifier(GApplication* app, NoticeActionHandler on_action)
        : m_app(app),
          m_on_action(std::move(on_action)),
          m_action(g_simple_action_new(kNoticeAction, G_VARIANT_TYPE_STRING)) {
        g_signal_connect(m_action.get(), "activate", G_CALLBACK(&GioDesktopNotifier::on_activate),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(m_action.get()));
    }
    // Not copyable, because the signal handler holds this object's address.
    GioDesktopNotifier(const GioDesktopNotifier&) = delete;
    GioDesktopNotifier& operator=(const GioDesktopNotifier&) = delete;

    ~GioDesktopNotifier() override {
        // The application's action map holds its own reference to the action, so dropping m_action
        // alone would leave it reachable with a dangling `this`.
        g_action_map_remove_action(G_ACTION_MAP(m_app), kNoticeAction);
        g_signal_handlers_disconnect_by_data(m_action.get(), this);
    }

    void send(const DesktopNotice& notice) override {
        const GObjectPtr<GNotification> notification(g_notification_new(notice.title.c_str()));
        if (!notice.body.empty()) g_notification_set_body(notification.get(), notice.body.c_str());
        // The icon the application installs under its identifier in the icon theme.
        const GObjectPtr<GIcon> icon(g_themed_icon_new(kBundleIdentifier));
        g_notification_set_icon(notification.get(), icon.get());
        g_notification_set_priority(notification.get(), G_NOTIFICATION_PRIORITY_HIGH);
        // Actions in the application's map are addressed with the "app." prefix. A button whose
        // action is "accept" thus activates "app.notification-button" with target "accept", and
        // m_on_action receives "accept".
        const std::string detailed = std::string("app.") + kNoticeAction;
        g_notification_set_default_action_and_target_value(notification.get(), detailed.c_str(),
                                                           g_variant_new_string(""));
        // The new variants are floating and the notification takes them over, so nothing is
        // released here.
        for (const auto& button : notice.buttons)
            g_notification_add_button_with_target_value(
                notification.get(), button.label.c_str(), detailed.c_str(),
                g_variant_new_string(button.action.c_str()));
        g_application_send_notification(m_app, kNoticeId, notification.get());
    }

    void withdraw() override { g_application_withdraw_notification(m_app, kNoticeId); }

  private:
    static void on_activate(GSimpleAction*, GVariant* target, gpointer self) {
        const auto* notifier = static_cast<GioDesktopNotifier*>(self);
        notifier->m_on_action(target != nullptr ? g_variant_get_string(target, nullptr) : "");
    }

    GApplication* m_app;
    NoticeActionHandler m_on_action;
    GObjectPtr<GSimpleAction> m_action;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(GApplication* app,
                                                       NoticeActionHandler on_action) {
    return std::make_unique<GioDesktopNotifier>(app, std::move(on_action));
}

}  // namespace taliro::window
