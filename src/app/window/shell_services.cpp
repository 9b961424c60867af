/*
 * Answers the page's shell calls by name: it checks the arguments, runs the matching service and
 * settles the call with a value or an error text. Dialog calls hand their settle function to the
 * dialog service, which answers through it; the other calls settle before returning.
 */
#include "app/window/shell_services.hpp"

#include <fmt/format.h>

#include "app/window/url_opener.hpp"
#include "base/json.hpp"
#include "platform/app_paths.hpp"

namespace taliro::window {
namespace {

// Adapts a call's settle function to the dialogs' callback: an answer with a value resolves the
// call, one with an error rejects it with that error.
DialogService::Done settle_with(Router::Settle settle) {
    return [settle = std::move(settle)](DialogService::Answer answer) {
        settle(answer ? Settlement::ok(*answer) : Settlement::rejected(answer.error()));
    };
}

}  // namespace

void ShellServices::call(std::string_view name, const nlohmann::json& args, Router::Settle settle) {
    // Checked before the name, so even app_version, which reads no arguments, is rejected when
    // given null. The lookups below can then count on an object.
    if (!args.is_object()) {
        settle(Settlement::rejected(fmt::format("invalid args for {}: expected an object", name)));
        return;
    }
    if (name == "open_dialog") {
        auto request = parse_open_request(args);
        // The settle function is moved away only once the request has parsed; until then it is
        // still needed here for the rejection.
        if (!request) return settle(Settlement::rejected(request.error()));
        return m_dialogs.open_file(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "save_dialog") {
        auto request = parse_save_request(args);
        if (!request) return settle(Settlement::rejected(request.error()));
        return m_dialogs.save_file(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "ask") {
        auto request = parse_ask_request(args);
        if (!request) return settle(Settlement::rejected(request.error()));
        return m_dialogs.ask(m_parent, *request, settle_with(std::move(settle)));
    }
    if (name == "open_url") {
        const auto url = args.find("url");
        if (url == args.end() || !url->is_string())
            return settle(Settlement::rejected("open_url: url must be a string"));
        auto opened = open_web_address(url->get<std::string>());
        // Success carries no data, so the page receives null.
        return settle(opened ? Settlement::ok(nlohmann::json())
                             : Settlement::rejected(opened.error()));
    }
    if (name == "app_version") return settle(Settlement::ok(nlohmann::json(TALIRO_VERSION)));
    if (name == "app_data_dir") {
        // The same directory the core keeps config.json in, so the page can put files beside it.
        const auto dir = AppPaths::from_environment().app_data_dir();
        return settle(dir ? Settlement::ok(nlohmann::json(dir->string()))
                          : Settlement::rejected(dir.error()));
    }
    // Reached only when no name above matched, since each branch returns; a new service has to go
    // before this line.
    settle(Settlement::rejected(fmt::format("shell service {} not found", name)));
}

}  // namespace taliro::window
