#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "commands/window_services.hpp"

typedef struct _GtkWindow GtkWindow;

namespace taliro::window {

using commands::AskSeverity;
using commands::FileFilter;

// What each dialog is asked, read from the page's arguments (commands/window_services.hpp).
struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct SaveFileRequest {
    std::string title;
    // A file name, or a path whose folder the dialog opens in.
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct AskRequest {
    std::string title;
    std::string message;
    AskSeverity severity = AskSeverity::Info;
};

// Glob patterns matching one filter's extensions in any letter case: "mp3" gives "*.[mM][pP]3".
std::vector<std::string> filter_patterns(const FileFilter& filter);

// The dialogs the page may open. Every call answers exactly once, on the GTK main thread:
// the chosen path(s) or nullopt when cancelled, or a failure text.
class DialogService {
  public:
    virtual ~DialogService() = default;

    using Answer = tl::expected<nlohmann::json, std::string>;
    using Done = std::function<void(Answer)>;

    // Answers a path, an array of paths when `multiple`, or null when cancelled.
    virtual void open_file(GtkWindow* parent, const OpenFileRequest& request, Done done) = 0;
    // Answers {"path", "filter"} (the chosen filter's name, or null) or null when cancelled.
    virtual void save_file(GtkWindow* parent, const SaveFileRequest& request, Done done) = 0;
    // Answers true for yes, false for no.
    virtual void ask(GtkWindow* parent, const AskRequest& request, Done done) = 0;
};

// The system's dialogs.
std::unique_ptr<DialogService> make_gtk_dialogs();

// Answers read in order from a JSON array in a file instead of asking anyone; each request is
// appended as one JSON line to the file named like the script plus ".log". A save dialog's
// answer is {"path", "filter"}, or a bare path, which chose no filter. For tests.
tl::expected<std::unique_ptr<DialogService>, std::string> make_scripted_dialogs(
    const std::string& script_path);

// The environment variable that selects the scripted dialogs and names their script.
inline constexpr const char* kDialogScriptVariable = "TALIRO_DIALOG_SCRIPT";

}  // namespace taliro::window
