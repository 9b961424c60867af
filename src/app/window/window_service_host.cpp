/*
 * Takes a named service call from the page, decodes its arguments against the list declared for
 * that service, and reports the outcome through the call's settle callback. Dialog requests move
 * that callback into the dialog's completion, so the answer may come after call() has returned;
 * the other services settle before it returns. A save answer takes a longer path: it is parsed,
 * given its filter's extension, and may lead to a second question. The parent window and the
 * notification target are read at each call, so until they are set dialogs get a null parent and
 * notification requests are rejected.
 */
#include "app/window/window_service_host.hpp"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "app/window/save_choice.hpp"
#include "app/window/url_opener.hpp"
#include "base/json.hpp"
#include "base/wire.hpp"
#include "commands/window_services.hpp"
#include "platform/app_paths.hpp"

namespace taliro::window {
namespace {

namespace services = commands;

// Turns a dialog's answer into a settlement: the value is passed on unchanged, an error becomes
// the rejection text. The returned function owns the callback, so it stays usable after the call
// that opened the dialog is over.
DialogService::Done settle_with(Router::Settle settle) {
    return [settle = std::move(settle)](DialogService::Answer answer) {
        settle(answer ? Settlement::ok(*answer) : Settlement::rejected(answer.error()));
    };
}

// Reads the service's arguments as declared and hands them to `answer`, or rejects the call.
template <const auto& List, typename Answer>
void with_args(const CommandSpec& service, const nlohmann::json& args, Router::Settle& settle,
               Answer answer) {
    auto read = read_args<List>(service.name, args);
    // The callback is still intact here, because `answer`, which may move it away, has not run.
    if (!read) return settle(Settlement::rejected(std::move(read.error())));
    // Runs before this function returns, which is what lets the callers' lambdas capture their
    // locals by reference. `read` is passed as a mutable value, so a handler may move fields out
    // of it.
    answer(*read);
}

}  // namespace

// Compares the name with one service after another and returns from the branch that matches, so
// the rejection at the end is reached only by a name that matches none.
void WindowServiceHost::call(std::string_view name, const nlohmann::json& args,
                             Router::Settle settle) {
    if (name == services::kOpenDialog.name)
        return with_args<services::kOpenDialogArgs>(
            services::kOpenDialog, args, settle, [&](const services::OpenDialogArgs& read) {
                // Members the page left out get defaults: an empty title, no filters and a single
                // choice.
                const OpenFileRequest request{
                    .title = read.title.value_or(""),
                    .filters = read.filters.value_or(std::vector<FileFilter>()),
                    .multiple = read.multiple.value_or(false)};
                m_dialogs.open_file(m_parent, request, settle_with(std::move(settle)));
            });
    if (name == services::kSaveDialog.name)
        return with_args<services::kSaveDialogArgs>(
            services::kSaveDialog, args, settle, [&](const services::SaveDialogArgs& read) {
                const SaveFileRequest request{
                    .title = read.title.value_or(""),
                    .default_path = read.default_path.value_or(""),
                    .filters = read.filters.value_or(std::vector<FileFilter>())};
                // The filters are copied into the completion because `request` is gone once this
                // handler returns. `this` is captured as a plain pointer, so the host must outlive
                // an open save dialog.
                m_dialogs.save_file(m_parent, request,
                                    [this, filters = request.filters,
                                     settle = std::move(settle)](DialogService::Answer answer) {
                                        settle_save(std::move(answer), filters, settle);
                                    });
            });
    if (name == services::kAsk.name)
        return with_args<services::kAskArgs>(
            services::kAsk, args, settle, [&](const services::AskArgs& read) {
                // Only the message has no default here; a question without a severity is shown as
                // Info.
                const AskRequest request{.title = read.title.value_or(""),
                                         .message = read.message,
                                         .severity = read.severity.value_or(AskSeverity::Info)};
                m_dialogs.ask(m_parent, request, settle_with(std::move(settle)));
            });
    if (name == services::kOpenUrl.name)
        return with_args<services::kOpenUrlArgs>(
            services::kOpenUrl, args, settle, [&](const services::OpenUrlArgs& read) {
                auto opened = open_web_address(read.url);
                // A successful launch has nothing to report, so the page gets a JSON null.
                settle(opened ? Settlement::ok(nlohmann::json())
                              : Settlement::rejected(opened.error()));
            });
    if (name == services::kAppVersion.name)
        return with_args<kNoArgs>(services::kAppVersion, args, settle, [&](NoArgs) {
            settle(Settlement::ok(nlohmann::json(TALIRO_VERSION)));
        });
    if (name == services::kAppDataDir.name)
        return with_args<kNoArgs>(services::kAppDataDir, args, settle, [&](NoArgs) {
            // The same directory the core keeps config.json in, so the page can put files
            // beside it.
            const auto dir = AppPaths::from_environment().app_data_dir();
            settle(dir ? Settlement::ok(nlohmann::json(dir->string()))
                       : Settlement::rejected(dir.error()));
        });
    // Both names go to one method because they need the same check that a notification target is
    // set.
    if (name == services::kShowCallNotification.name ||
        name == services::kWithdrawCallNotification.name)
        return answer_offer_notification(name, args, settle);
    // A call named "x" is rejected with "shell service x not found".
    settle(Settlement::rejected(fmt::format("shell service {} not found", name)));
}

void WindowServiceHost::answer_offer_notification(std::string_view name, const nlohmann::json& args,
                                                  Router::Settle& settle) {
    // Tested before the arguments are read, so without a target even a call with bad arguments
    // gets this rejection.
    if (m_offer_notification == nullptr)
        return settle(Settlement::rejected(
            fmt::format("shell service {} is not available in this window", name)));
    if (name == services::kWithdrawCallNotification.name)
        return with_args<kNoArgs>(services::kWithdrawCallNotification, args, settle, [&](NoArgs) {
            // An empty optional stands for no offer; showing one passes a filled notice to the
            // same setter.
            m_offer_notification->set_offer(std::nullopt);
            settle(Settlement::ok(nlohmann::json()));
        });
    with_args<services::kShowCallNotificationArgs>(
        services::kShowCallNotification, args, settle,
        [&](services::ShowCallNotificationArgs& read) {
            // Title and buttons can be moved out because with_args owns the decoded arguments and
            // does not use them after the handler.
            m_offer_notification->set_offer(DesktopNotice{.title = std::move(read.title),
                                                          .body = read.body.value_or(""),
                                                          .buttons = std::move(read.buttons)});
            settle(Settlement::ok(nlohmann::json()));
        });
}

void WindowServiceHost::settle_save(DialogService::Answer answer,
                                    const std::vector<FileFilter>& filters,
                                    const Router::Settle& settle) {
    if (!answer) return settle(Settlement::rejected(std::move(answer.error())));
    auto read = read_save_choice(*answer);
    if (!read) return settle(Settlement::rejected(std::move(read.error())));
    // A choice that parsed but is empty means the dialog was cancelled: that is a null result, not
    // a rejection.
    if (!*read) return settle(Settlement::ok(nlohmann::json(nullptr)));
    SaveChoice choice = std::move(**read);
    // The new path is computed from the old one before the exchange stores it, and `typed`
    // receives the old one. If the filter turns "notes" into "notes.txt", `typed` is "notes" and
    // choice.path is "notes.txt".
    const std::string typed =
        std::exchange(choice.path, path_with_filter_extension(choice, filters));
    // Passing an error code keeps exists() from throwing; a check that fails counts as no file
    // there.
    std::error_code error;
    // The dialog asked before replacing the typed name, not the one with its extension added.
    if (choice.path == typed || !std::filesystem::exists(choice.path, error))
        return settle(Settlement::ok(to_wire(choice)));
    const AskRequest question{
        .title = "Replace file",
        .message = fmt::format("A file named \"{}\" already exists. Do you want to replace it?",
                               std::filesystem::path(choice.path).filename().string()),
        .severity = AskSeverity::Warning};
    // The callback is copied from the reference, since the caller's own may be gone when the
    // answer arrives. `choice` is moved only now, after the question has taken the file name from
    // it.
    m_dialogs.ask(m_parent, question,
                  [choice = std::move(choice), settle](DialogService::Answer replace) {
                      if (!replace) return settle(Settlement::rejected(std::move(replace.error())));
                      // Not replacing saves nothing, as a cancelled dialog does.
                      settle(replace->is_boolean() && replace->get<bool>()
                                 ? Settlement::ok(to_wire(choice))
                                 : Settlement::ok(nlohmann::json(nullptr)));
                  });
}

}  // namespace taliro::window
