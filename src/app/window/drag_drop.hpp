#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace taliro::window {

// The local file paths of a text/uri-list: file URIs percent-decoded; comments, blank lines and
// other schemes left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// What happens while files are dragged over the window.
struct FileDragEvent {
    enum class Phase { Enter, Over, Drop, Leave };
    Phase phase;
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;
};

// Takes file drags on `widget` away from its own handling and reports enter, over, drop (with
// the real paths) and leave; drags of anything but files are left to the widget. `report` runs on
// the GTK main thread.
void install_file_drop(GtkWidget* widget, std::function<void(const FileDragEvent&)> report);

// The event name the page listens to for each phase ("drag-enter", ...).
const char* event_name(FileDragEvent::Phase phase);

}  // namespace taliro::window
