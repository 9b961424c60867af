#pragma once

#include <functional>

namespace taliro::window {

// Runs `work` on the GTK main thread, which owns the window and the web view. Every call into
// them from another thread goes through here. Work posted after the main loop has ended never runs.
void post_to_ui(std::function<void()> work);

}  // namespace taliro::window
