#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window/dialogs.hpp"
#include "lib/router.hpp"

namespace taliro::window {

// The window's own services for the page, beside the core's commands: "open_dialog",
// "save_dialog", "ask", "open_url", "app_version" and "app_data_dir". Reached only through the
// page's bridge.
class WindowServiceHost {
  public:
    explicit WindowServiceHost(DialogService& dialogs) : m_dialogs(dialogs) {}

    // The window that dialogs belong to; main thread only.
    void set_parent(GtkWindow* parent) { m_parent = parent; }

    // Main thread only. Settles exactly once: a result, or a rejection text for an unknown
    // service, bad arguments or a failure.
    void call(std::string_view name, const nlohmann::json& args, Router::Settle settle);

  private:
    // Answers a save dialog with the chosen filter's extension on the path, first asking before
    // replacing a file of the name that makes.
    void settle_save(DialogService::Answer answer, const std::vector<FileFilter>& filters,
                     const Router::Settle& settle);

    DialogService& m_dialogs;
    GtkWindow* m_parent = nullptr;
};

}  // namespace taliro::window
