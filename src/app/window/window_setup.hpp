#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app/window/assets.hpp"
#include "app/window/dialogs.hpp"
#include "app/window/origin.hpp"

namespace taliro::window {

// Where the page comes from.
enum class PageSource {
    Embedded,   // the files built into the executable, served from the app's own scheme
    DevServer,  // the Vite development server, for live editing of the page
};

// Whether WebKitWebDriver may drive the window.
enum class Automation { Off, On };

struct WindowOptions {
    PageSource page_source = PageSource::Embedded;
    Automation automation = Automation::Off;
};

// The app's own URI scheme, serving the embedded page.
inline constexpr const char* kAppScheme = "taliro";

// Everything the window needs that is prepared before the GTK application runs: its settings, the
// page's files and policies, and the dialog implementation.
struct WindowSetup {
    WindowOptions options;
    std::string label = "main";
    std::string title = "Taliro Companion";
    int width = 980;
    int height = 860;
    std::string start_uri;
    OriginPolicy origins;
    std::string content_security_policy;
    EmbeddedAssets assets;
    std::string bridge_script;
    std::unique_ptr<DialogService> dialogs;
};

// Decompresses the embedded page and builds the window's settings. Fails when the embedded files
// are unusable or the scripted dialogs were asked for but cannot be read.
tl::expected<std::unique_ptr<WindowSetup>, std::string> build_window_setup(WindowOptions options);

}  // namespace taliro::window
