#pragma once

#include "app/window/window_setup.hpp"

namespace taliro::window {

// `taliro-companion` with no arguments (or --dev, --automation): the start-up sequence, then the
// window's event loop until the window is closed. Returns the exit status.
int run_window(WindowOptions options);

}  // namespace taliro::window
