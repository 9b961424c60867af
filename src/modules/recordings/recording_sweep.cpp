#include "modules/recordings/recording_sweep.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/recordings/recording_names.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// A recording whose time cannot be read counts as made at 1970-01-01 00:00 UTC.
fs::file_time_type modification_time(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{});
    return time;
}

// A system-audio capture is made from no other file: one left by a killed session is all there is
// of its meeting, so it is weighed like a primary recording rather than deleted.
bool is_system_capture(std::string_view name) {
    return name.ends_with("_system.wav");
}

}  // namespace

std::optional<fs::path> cleanup_orphan_recordings(const fs::path& temp_dir) {
    std::error_code ec;
    fs::directory_iterator entries(temp_dir, ec);
    if (ec) return std::nullopt;

    std::size_t removed = 0;
    const auto remove_counted = [&](const fs::path& path) {
        if (remove_file(path)) ++removed;
    };
    struct Kept {
        fs::path path;
        fs::file_time_type time;
    };
    std::optional<Kept> kept;

    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const fs::path& path = entries->path();
        const std::string name = path.filename().native();
        if (!is_recording_file_name(name)) continue;
        if (is_derived_file_name(name) && !is_system_capture(name)) {
            remove_counted(path);
            continue;
        }
        const auto time = modification_time(path);
        if (!kept) {
            kept = Kept{path, time};
        } else if (kept->time >= time) {
            remove_counted(path);
        } else {
            remove_counted(kept->path);
            kept = Kept{path, time};
        }
    }

    if (removed > 0)
        write_diagnostic_line(
            fmt::format("[taliro-companion] startup sweep: removed {} orphan file(s) from {}",
                        removed, temp_dir.string()));
    if (!kept) return std::nullopt;
    write_diagnostic_line(
        fmt::format("[taliro-companion] startup sweep: kept {} for recovery", kept->path.string()));
    return std::move(kept->path);
}

}  // namespace taliro
