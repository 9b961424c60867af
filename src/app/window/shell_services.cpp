#include "app/window/shell_services.hpp"

#include <fmt/format.h>

#include "app/window/url_opener.hpp"
#include "lib/json.hpp"
#include "platform/app_paths.hpp"

namespace taliro::window {
namespace {

Settlement ok(const nlohmann::json& value) {
    return {Settlement::Outcome::Ok, to_json_text(value)};
}

Settlement rejected(std::string text) {
    return {Settlement::Outcome::Rejected, std::move(text)};
}

DialogService::Done settle_with(Router::Settle settle) {
    return [settle = std::move(settle)](DialogService::Answer answer) {
        settle(answer ? ok(*answer) : rejected(answer.error()));
    };
}

}  // namespace

void ShellServices::call(std::string_view name, const nlohmann::json& args, Router::Settle settle) {
    if (!args.is_object()) {
        settle(rejected(fmt::format("invalid args for {}: expected an object", name)));
        return;
    }
    if (name == "open_dialog") {
        auto request = parse_open_request(args);
        if (!request) return settle(rejected(request.error()));
        return m_dialogs.open_file(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "save_dialog") {
        auto request = parse_save_request(args);
        if (!request) return settle(rejected(request.error()));
        return m_dialogs.save_file(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "ask") {
        auto request = parse_ask_request(args);
        if (!request) return settle(rejected(request.error()));
        return m_dialogs.ask(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "open_url") {
        const auto url = args.find("url");
        if (url == args.end() || !url->is_string())
            return settle(rejected("open_url: url must be a string"));
        auto opened = open_web_address(url->get<std::string>());
        return settle(opened ? ok(nullptr) : rejected(opened.error()));
    }
    if (name == "app_version") return settle(ok(TALIRO_VERSION));
    if (name == "app_data_dir") {
        // The same directory the core keeps config.json in, so the page can put files beside it.
        const auto dir = AppPaths::from_environment().app_data_dir();
        return settle(dir ? ok(dir->string()) : rejected(dir.error()));
    }
    settle(rejected(fmt::format("shell service {} not found", name)));
}

}  // namespace taliro::window
