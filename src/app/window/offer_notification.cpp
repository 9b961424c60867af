#include "app/window/offer_notification.hpp"

#include <algorithm>
#include <utility>

namespace taliro::window {

void OfferNotification::connect(std::unique_ptr<DesktopNotifier> notifier) {
    m_notifier = std::move(notifier);
    update();
}

void OfferNotification::set_offer(std::optional<DesktopNotice> offer) {
    m_offer = std::move(offer);
    update();
}

void OfferNotification::set_in_sight(bool in_sight) {
    m_in_sight = in_sight;
    update();
}

const commands::NotificationButton* OfferNotification::sent_button(
    const std::string& action) const {
    if (!m_sent) return nullptr;
    const auto found =
        std::ranges::find(m_sent->buttons, action, &commands::NotificationButton::action);
    return found == m_sent->buttons.end() ? nullptr : &*found;
}

void OfferNotification::update() {
    if (!m_notifier) return;
    if (!m_offer) {
        if (m_sent) m_notifier->withdraw();
        m_sent.reset();
        return;
    }
    // A notice already on the desktop follows the offer's wording even while the window is in
    // sight, so that its buttons never do what the offer no longer says.
    if (m_offer != m_sent && (m_sent || !m_in_sight)) {
        m_notifier->send(*m_offer);
        m_sent = m_offer;
    }
}

}  // namespace taliro::window
