#pragma once

#include <webkit2/webkit2.h>

#include "app/window/window_setup.hpp"

namespace taliro::window {

// Registers the app's URI scheme on the web context, serving `setup`'s embedded page with its
// content types and the Content-Security-Policy header. Once per process.
void register_app_scheme(WebKitWebContext* web_context, const WindowSetup& setup);

}  // namespace taliro::window
