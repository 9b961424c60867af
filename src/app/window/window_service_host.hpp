#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window/dialogs.hpp"
#include "app/window/offer_notification.hpp"
#include "lib/router.hpp"

namespace taliro::window {

// The window's own services for the page, beside the core's commands: "open_dialog",
// "save_dialog", "ask", "open_url", "app_version", "app_data_dir" and the call offer's desktop
// notification. Reached only through the page's bridge.
class WindowServiceHost {
  public:
    explicit WindowServiceHost(DialogService& dialogs) : m_dialogs(dialogs) {}

    // The window that dialogs belong to; main thread only.
    void set_parent(GtkWindow* parent) { m_parent = parent; }
    // Where the call offer's notification goes; main thread only.
    void set_offer_notification(OfferNotification* notification) {
        m_offer_notification = notification;
    }

    // Main thread only. Settles exactly once: a result, or a rejection text for an unknown
    // service, bad arguments or a failure.
    void call(std::string_view name, const nlohmann::json& args, Router::Settle settle);

  private:
    // Shows or withdraws the call offer's notification.
    void answer_offer_notification(std::string_view name, const nlohmann::json& args,
                                   Router::Settle& settle);
    // Answers a save dialog with the chosen filter's extension on the path, first asking before
    // replacing a file of the name that makes.
    void settle_save(DialogService::Answer answer, const std::vector<FileFilter>& filters,
                     const Router::Settle& settle);

    DialogService& m_dialogs;
    GtkWindow* m_parent = nullptr;
    OfferNotification* m_offer_notification = nullptr;
};

}  // namespace taliro::window
