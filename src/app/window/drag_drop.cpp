/*
 * Follows a file drag over a widget through GTK's drag signals and reports it as enter, over, drop
 * and leave. The first motion asks the source for its URI list, and nothing is reported until that
 * list arrives, because every event carries the paths. A drop may come before the list, in which
 * case data_received() completes it. Three flags hold the drag's state and reset() clears them
 * after a drop or a leave.
 */
#include "app/window/drag_drop.hpp"

#include <gtk/gtk.h>

#include "app/window/glib_ptr.hpp"

namespace taliro::window {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

bool is_this_host(const char* host) {
    return host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0 ||
           g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// One file drag at a time; GTK runs every handler on the main thread.
class FileDrop {
  public:
    explicit FileDrop(std::function<void(const FileDragEvent&)> report)
        : m_report(std::move(report)) {}
    // The idle callback holds a raw pointer to this object, so it must not outlast it.
    ~FileDrop() { cancel_pending_leave(); }

    static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                              guint time, gpointer self) {
        return static_cast<FileDrop*>(self)->motion(widget, context, x, y, time);
    }
    static void on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint, guint time, gpointer self) {
        static_cast<FileDrop*>(self)->data_received(widget, context, x, y, data, time);
    }
    static void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
        static_cast<FileDrop*>(self)->leave(widget);
    }
    static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self) {
        return static_cast<FileDrop*>(self)->drop(context, x, y, time);
    }
    static void destroy(gpointer self) { delete static_cast<FileDrop*>(self); }

  private:
    // Matches against a list made here, not the widget's own targets, so the answer depends only
    // on whether the source offers URIs.
    static bool offers_files(GtkWidget* widget, GdkDragContext* context) {
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriListTarget), 0, 0);
        const bool found = gtk_drag_dest_find_target(widget, context, targets) != GDK_NONE;
        gtk_target_list_unref(targets);
        return found;
    }

    gboolean motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) {
        // FALSE leaves the drag to the widget's own handling. Once a drag is taken, its targets
        // are not checked again.
        if (!m_active && !offers_files(widget, context)) return FALSE;
        // A motion after a leave means the drag is still here, so it goes on without a second
        // enter.
        cancel_pending_leave();
        m_x = x;
        m_y = y;
        if (!m_active) {
            m_active = true;
            m_received = false;
            m_dropping = false;
            // Asked once per drag; the reply comes through drag-data-received. Motions until then
            // only update the position.
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
        } else if (m_received) {
            report(FileDragEvent::Phase::Over);
        }
        // Repeated on each motion, since GTK expects a status for every one that is accepted.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    void data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                       GtkSelectionData* data, guint time) {
        // Data that was not awaited may belong to a request of the widget's own, so the signal is
        // left to run on.
        if (!m_active || m_received) return;
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        const guchar* bytes = gtk_selection_data_get_data(data);
        const gint length = gtk_selection_data_get_length(data);
        // Missing or empty data gives no paths, yet the drag continues and enter is still
        // reported.
        m_paths = bytes != nullptr && length > 0
                      ? paths_from_uri_list({reinterpret_cast<const char*>(bytes),
                                             static_cast<std::size_t>(length)})
                      : std::vector<std::string>{};
        m_received = true;
        // The drop has already happened, so its own position is kept and drop is reported without
        // an enter before it.
        if (m_dropping) {
            finish_drop(context, time);
            return;
        }
        m_x = x;
        m_y = y;
        report(FileDragEvent::Phase::Enter);
    }

    // GTK sends a leave right before every drop, so the leave waits for one idle turn and is
    // forgotten when the drop follows.
    void leave(GtkWidget* widget) {
        if (!m_active) return;
        g_signal_stop_emission_by_name(widget, "drag-leave");
        cancel_pending_leave();
        m_pending_leave = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* drop = static_cast<FileDrop*>(self);
                // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first;
                // otherwise a later cancel would remove an id that no longer exists.
                drop->m_pending_leave = 0;
                // Without the data no enter was reported, so there is no leave to match it.
                if (drop->m_received) drop->report(FileDragEvent::Phase::Leave);
                drop->reset();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Returning TRUE promises a later gtk_drag_finish(), which finish_drop() makes now or once the
    // data arrives.
    gboolean drop(GdkDragContext* context, gint x, gint y, guint time) {
        if (!m_active) return FALSE;
        cancel_pending_leave();
        m_x = x;
        m_y = y;
        if (m_received)
            finish_drop(context, time);
        else
            m_dropping = true;
        return TRUE;
    }

    void finish_drop(GdkDragContext* context, guint time) {
        // Reported before reset(), which clears the paths. The FALSE passed below tells the source
        // not to delete its files, as this is a copy.
        report(FileDragEvent::Phase::Drop);
        gtk_drag_finish(context, TRUE, FALSE, time);
        reset();
    }

    void report(FileDragEvent::Phase phase) { m_report({phase, m_paths, m_x, m_y}); }

    void reset() {
        m_active = m_received = m_dropping = false;
        m_paths.clear();
    }

    void cancel_pending_leave() {
        // GLib's source ids are never zero, so zero means that no leave is waiting.
        if (m_pending_leave != 0) g_source_remove(m_pending_leave);
        m_pending_leave = 0;
    }

    std::function<void(const FileDragEvent&)> m_report;
    std::vector<std::string> m_paths;
    bool m_active = false;
    bool m_received = false;
    bool m_dropping = false;
    guint m_pending_leave = 0;
    int m_x = 0;
    int m_y = 0;
};

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < uri_list.size()) {
        std::size_t end = uri_list.find('\n', start);
        if (end == std::string_view::npos) end = uri_list.size();
        std::string line(uri_list.substr(start, end - start));
        start = end + 1;
        // Lines end in CRLF, and the last one may carry a terminating null byte counted in the
        // data's length.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        gchar* host = nullptr;
        // Gives null for a URI that is not a valid file URI, and that line is skipped.
        const GCharPtr path(g_filename_from_uri(line.c_str(), &host, nullptr));
        const GCharPtr owned_host(host);
        if (path && is_this_host(host)) paths.emplace_back(path.get());
    }
    return paths;
}

// The widget owns the FileDrop through its object data. Install once per widget: setting the same
// key again deletes the earlier object while its signal handlers remain connected.
void install_file_drop(GtkWidget* widget, std::function<void(const FileDragEvent&)> report) {
    auto* drop = new FileDrop(std::move(report));
    g_object_set_data_full(G_OBJECT(widget), "taliro-file-drop", drop, &FileDrop::destroy);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(&FileDrop::on_motion), drop);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(&FileDrop::on_data_received), drop);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(&FileDrop::on_leave), drop);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(&FileDrop::on_drop), drop);
}

const char* event_name(FileDragEvent::Phase phase) {
    switch (phase) {
        case FileDragEvent::Phase::Enter:
            return "drag-enter";
        case FileDragEvent::Phase::Over:
            return "drag-over";
        case FileDragEvent::Phase::Drop:
            return "drag-drop";
        case FileDragEvent::Phase::Leave:
            break;
    }
    return "drag-leave";
}

}  // namespace taliro::window
