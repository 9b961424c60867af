/*
 * Shows the system's file choosers and yes/no questions without blocking. Each call builds a
 * dialog, puts the callback in a heap-allocated PendingDialog, passes that as the signal's user
 * data and returns at once. When the user responds, the handler takes ownership of the
 * PendingDialog, disconnects itself, turns the response into JSON and calls the callback. File
 * dialogs are released along with the PendingDialog, while a question is destroyed explicitly.
 */
#include <cstdint>
#include <filesystem>
#include <optional>

#include <gtk/gtk.h>

#include "app/window/dialogs.hpp"
#include "app/window/glib_ptr.hpp"
#include "base/wire.hpp"

namespace taliro::window {
namespace {

// What a file chooser answers once accepted.
enum class ChooserAnswer : std::uint8_t { Path, Paths, SaveChoice };

// Lives from showing a dialog until its response; owns the dialog's reference.
struct PendingDialog {
    // Keeps a native file chooser alive while it is shown, since no parent widget owns it. Null
    // for a question, which on_ask_response() destroys itself.
    GObjectPtr<GObject> dialog;
    DialogService::Done done;
    ChooserAnswer answer = ChooserAnswer::Path;
};

// The caller owns both the list and the strings in it, so each string is freed once copied and the
// list afterwards. Files without a local path are left out by GTK, so the result can be empty even
// after the user accepted.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
        paths.emplace_back(static_cast<const char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(files);
    return paths;
}

// The name of the filter the user left chosen, which says the format wanted.
std::optional<std::string> chosen_filter(GtkFileChooser* chooser) {
    // Null when the chooser has no filter set. The name belongs to the filter, hence the copy.
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    const char* name = filter != nullptr ? gtk_file_filter_get_name(filter) : nullptr;
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Ownership returns here from show_file_dialog(), so every return below frees the
    // PendingDialog, and with it the dialog's reference, after the callback has run.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    // The data dies with this call, so a further response must not reach the handler.
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Cancelling and closing the dialog both arrive as other response codes and answer null.
    if (response != GTK_RESPONSE_ACCEPT) {
        pending->done(nlohmann::json(nullptr));
        return;
    }
    // The paths are read before any answer is formed. An accepted dialog without a local path
    // counts as cancelled, and Paths answers an array even for one file, as in ["/a/b.txt"].
    const auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    if (paths.empty())
        pending->done(nlohmann::json(nullptr));
    else if (pending->answer == ChooserAnswer::Paths)
        pending->done(nlohmann::json(paths));
    else if (pending->answer == ChooserAnswer::SaveChoice)
        pending->done(nlohmann::json(to_wire(commands::SaveChoice{
            .path = paths.front(), .filter = chosen_filter(GTK_FILE_CHOOSER(dialog))})));
    else
        pending->done(nlohmann::json(paths.front()));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        // The new filter is floating and the chooser takes it over when added, so it is not
        // released here.
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& pattern : filter_patterns(filter))
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Takes over the caller's reference to `native`. The raw PendingDialog is freed by
// on_file_response().
void show_file_dialog(GtkFileChooserNative* native, ChooserAnswer answer,
                      DialogService::Done done) {
    auto* pending =
        new PendingDialog{GObjectPtr<GObject>(G_OBJECT(native)), std::move(done), answer};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void on_ask_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Destroyed before the callback runs, so the question is already gone when the caller goes on,
    // perhaps to open another dialog.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Only the Yes button gives true; No, Escape and closing the window all give false.
    pending->done(nlohmann::json(response == GTK_RESPONSE_YES));
}

GtkMessageType message_type(AskSeverity severity) {
    switch (severity) {
        case AskSeverity::Warning:
            return GTK_MESSAGE_WARNING;
        case AskSeverity::Error:
            return GTK_MESSAGE_ERROR;
        case AskSeverity::Info:
            break;
    }
    // Info shows the question icon, since the dialog always asks for yes or no.
    return GTK_MESSAGE_QUESTION;
}

class GtkDialogs final : public DialogService {
  public:
    void open_file(GtkWindow* parent, const OpenFileRequest& request, Done done) override {
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(request.title.empty() ? "Open File" : request.title.c_str(),
                                        parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), request.multiple);
        add_filters(GTK_FILE_CHOOSER(native), request.filters);
        show_file_dialog(native, request.multiple ? ChooserAnswer::Paths : ChooserAnswer::Path,
                         std::move(done));
    }

    void save_file(GtkWindow* parent, const SaveFileRequest& request, Done done) override {
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(request.title.empty() ? "Save File" : request.title.c_str(),
                                        parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        auto* chooser = GTK_FILE_CHOOSER(native);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, request.filters);
        // "/music/a.mp3" opens in /music with "a.mp3" filled in, "a.mp3" only fills in the name,
        // and "/music/" only sets the folder. A folder that does not exist is skipped and the name
        // is still suggested.
        const std::filesystem::path suggested(request.default_path);
        if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path()))
            gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
        if (suggested.has_filename())
            gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
        show_file_dialog(native, ChooserAnswer::SaveChoice, std::move(done));
    }

    void ask(GtkWindow* parent, const AskRequest& request, Done done) override {
        // The message goes in as an argument to "%s", so percent signs in it are shown as text and
        // not read as format directives.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            message_type(request.severity), GTK_BUTTONS_YES_NO, "%s", request.message.c_str());
        if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        auto* pending = new PendingDialog{nullptr, std::move(done)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_ask_response), pending);
        gtk_widget_show(dialog);
    }
};

}  // namespace

std::unique_ptr<DialogService> make_gtk_dialogs() {
    return std::make_unique<GtkDialogs>();
}

}  // namespace taliro::window
