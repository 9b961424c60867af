#include "app/window/window_setup.hpp"

#include <cstdlib>

#include "app/window/csp.hpp"
#include "base/try.hpp"
#include "cloud/endpoints.hpp"

namespace taliro::window {
namespace {

// The built-in account API as a source of the policy: a build that uses its own local service
// finds it on the loopback interface at a port chosen when it starts.
std::string_view csp_api_source() {
    return cloud::kLocalServiceByDefault ? "http://127.0.0.1:*" : cloud::kDefaultApiBase;
}

}  // namespace

tl::expected<std::unique_ptr<WindowSetup>, std::string> build_window_setup(WindowOptions options) {
    TALIRO_TRY(auto assets, EmbeddedAssets::load());
    TALIRO_TRY(auto bridge_script, load_bridge_script());

    std::unique_ptr<DialogService> dialogs;
    if (const char* script = std::getenv(kDialogScriptVariable);
        script != nullptr && *script != '\0') {
        TALIRO_TRY(dialogs, make_scripted_dialogs(script));
    } else {
        dialogs = make_gtk_dialogs();
    }

    const std::string app_origin = std::string(kAppScheme) + "://localhost";
    std::vector<std::string> allowed{app_origin};
    std::string start_uri = app_origin + "/index.html";
    if (options.page_source == PageSource::DevServer) {
        start_uri = TALIRO_DEV_SERVER_URL;
        if (auto dev_origin = origin_of(start_uri)) allowed.push_back(std::move(*dev_origin));
    }

    return std::unique_ptr<WindowSetup>(new WindowSetup{
        .options = options,
        .start_uri = std::move(start_uri),
        .origins = OriginPolicy(std::move(allowed)),
        .content_security_policy =
            content_security_policy(csp_api_source(), cloud::kDefaultProxyBase),
        .assets = std::move(assets),
        .bridge_script = std::move(bridge_script),
        .dialogs = std::move(dialogs),
    });
}

}  // namespace taliro::window
