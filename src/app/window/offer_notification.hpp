#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/window/desktop_notifier.hpp"

namespace taliro::window {

// The page's call offer on the desktop while the window is out of sight (not focused, or
// minimised): sent when the offer comes or when the window leaves sight while it stands, kept in
// step with the offer's wording once sent, and withdrawn with the offer. Main thread only.
class OfferNotification {
  public:
    // The desktop's notifications, once the application has registered; offers wait until then.
    void connect(std::unique_ptr<DesktopNotifier> notifier);

    // The offer now standing, or nullopt once it has gone.
    void set_offer(std::optional<DesktopNotice> offer);
    // Whether the user sees the window: it is focused and not minimised.
    void set_in_sight(bool in_sight);

    // The button of the notice last sent that carries `action`, if any.
    const commands::NotificationButton* sent_button(const std::string& action) const;

  private:
    void update();

    std::unique_ptr<DesktopNotifier> m_notifier;
    std::optional<DesktopNotice> m_offer;
    std::optional<DesktopNotice> m_sent;
    bool m_in_sight = false;
};

}  // namespace taliro::window
