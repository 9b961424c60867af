/*
 * Hands heap-owned work to GLib's default main context, which may run it before the call returns
 * when the caller already owns that context.
 */
#include "app/window/ui_thread.hpp"

#include <glib.h>

namespace taliro::window {

void post_to_ui(std::function<void()> work) {
    auto* owned = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source makes the work run once; the destroy notify then frees it.
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace taliro::window
