#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "handler/command.hpp"

namespace taliro::commands {

// The window's own services for the page, declared here beside the core's commands so that the
// command list and the page's catalogue show them; the window answers them (src/app/window).

// A named group of file name extensions offered by a file dialog ("Audio": mp3, wav, ...).
// Extensions are kept without a leading "*." or ".".
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    static constexpr auto kWire = wire_record("FileFilter", field("name", &FileFilter::name),
                                              field("extensions", &FileFilter::extensions));
};

enum class AskSeverity { Info, Warning, Error };

// Where the user chose to save, and the filter chosen with it, which tells the format wanted.
struct SaveChoice {
    std::string path;
    std::optional<std::string> filter;  // the chosen filter's name; null when none was chosen

    static constexpr auto kWire = wire_record("SaveChoice", field("path", &SaveChoice::path),
                                              field("filter", &SaveChoice::filter));
};

// A button of the desktop notification: its words, the action the page hears when it is pressed,
// and whether pressing it brings the window to the front.
struct NotificationButton {
    std::string action;
    std::string label;
    bool opens_window = false;

    bool operator==(const NotificationButton&) const = default;

    static constexpr auto kWire =
        wire_record("NotificationButton", field("action", &NotificationButton::action),
                    field("label", &NotificationButton::label),
                    field("opensWindow", &NotificationButton::opens_window));
};

}  // namespace taliro::commands

namespace taliro {

// Filters are read and their extensions cleaned in one pass.
template <>
struct ArgReader<std::vector<commands::FileFilter>> {
    static constexpr ArgType type = ArgType::Array;
    static tl::expected<std::vector<commands::FileFilter>, std::string> read(
        const nlohmann::json& value);
};

// Buttons are read whole, each with its action and label.
template <>
struct ArgReader<std::vector<commands::NotificationButton>> {
    static constexpr ArgType type = ArgType::Array;
    static tl::expected<std::vector<commands::NotificationButton>, std::string> read(
        const nlohmann::json& value);
};

template <>
struct WireEnum<commands::AskSeverity> {
    static constexpr std::string_view name = "AskSeverity";
    static constexpr std::array<std::string_view, 3> values = {"info", "warning", "error"};
};

}  // namespace taliro

namespace taliro::commands {

struct OpenDialogArgs {
    std::optional<std::string> title;
    std::optional<std::vector<FileFilter>> filters;
    std::optional<bool> multiple;  // answers an array of paths
};
inline constexpr auto kOpenDialogArgs =
    arg_list(arg("title", &OpenDialogArgs::title), arg("filters", &OpenDialogArgs::filters),
             arg("multiple", &OpenDialogArgs::multiple));

struct SaveDialogArgs {
    std::optional<std::string> title;
    // A file name, or a path whose folder the dialog opens in.
    std::optional<std::string> default_path;
    std::optional<std::vector<FileFilter>> filters;
};
inline constexpr auto kSaveDialogArgs = arg_list(arg("title", &SaveDialogArgs::title),
                                                 arg("defaultPath", &SaveDialogArgs::default_path),
                                                 arg("filters", &SaveDialogArgs::filters));

struct AskArgs {
    std::string message;
    std::optional<std::string> title;
    std::optional<AskSeverity> severity;  // info when none is given
};
inline constexpr auto kAskArgs =
    arg_list(arg("message", &AskArgs::message), arg("title", &AskArgs::title),
             arg("severity", &AskArgs::severity));

struct OpenUrlArgs {
    std::string url;
};
inline constexpr auto kOpenUrlArgs = arg_list(arg("url", &OpenUrlArgs::url));

struct ShowCallNotificationArgs {
    std::string title;
    std::optional<std::string> body;
    std::vector<NotificationButton> buttons;
};
inline constexpr auto kShowCallNotificationArgs = arg_list(
    arg("title", &ShowCallNotificationArgs::title), arg("body", &ShowCallNotificationArgs::body),
    arg("buttons", &ShowCallNotificationArgs::buttons));

// The chosen file, or null when the dialog was cancelled.
inline constexpr CommandSpec kOpenDialog =
    window_service<kOpenDialogArgs, std::optional<std::string>>("open_dialog");
// Where to save and under which filter, or null when the dialog was cancelled. The path ends in
// an extension of the chosen filter: one is appended to a name that has none of them.
inline constexpr CommandSpec kSaveDialog =
    window_service<kSaveDialogArgs, std::optional<SaveChoice>>("save_dialog");
// True when the user answered yes.
inline constexpr CommandSpec kAsk = window_service<kAskArgs, bool>("ask");
// Opens an http or https address in the default browser.
inline constexpr CommandSpec kOpenUrl = window_service<kOpenUrlArgs, NoResult>("open_url");
// The application's version, e.g. "0.1.5".
inline constexpr CommandSpec kAppVersion = window_service<kNoArgs, std::string>("app_version");
// The directory that holds config.json and the history.
inline constexpr CommandSpec kAppDataDir = window_service<kNoArgs, std::string>("app_data_dir");
// The call offer as a desktop notification whenever the window is out of sight (not focused, or
// minimised), replacing the one before; a button pressed there reaches the page as the event
// "call-notification-action" with its action.
inline constexpr CommandSpec kShowCallNotification =
    window_service<kShowCallNotificationArgs, NoResult>("show_call_notification");
// Takes the call offer's notification back, once the offer has gone.
inline constexpr CommandSpec kWithdrawCallNotification =
    window_service<kNoArgs, NoResult>("withdraw_call_notification");

}  // namespace taliro::commands
