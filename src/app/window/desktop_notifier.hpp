#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "commands/window_services.hpp"

namespace taliro::window {

// A notification of the application on the desktop.
struct DesktopNotice {
    std::string title;
    std::string body;
    std::vector<commands::NotificationButton> buttons;

    bool operator==(const DesktopNotice&) const = default;
};

// The desktop's notifications as the window uses them: one notice at a time. Main thread only.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Shows `notice`, replacing the one shown before.
    virtual void send(const DesktopNotice& notice) = 0;
    virtual void withdraw() = 0;
};

// Hears which button of the notice was pressed, by its action; an empty action means the notice
// itself was clicked.
using NoticeActionHandler = std::function<void(const std::string& action)>;

// Notifications through GNotification, which reaches the desktop's notification service over the
// session bus under the application's identity: its icon and its launcher entry. `app` must be
// registered, and outlive the notifier.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(GApplication* app,
                                                       NoticeActionHandler on_action);

}  // namespace taliro::window
