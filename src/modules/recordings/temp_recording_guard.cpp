#include "modules/recordings/temp_recording_guard.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "modules/recordings/recording_names.hpp"
#include "platform/file_names.hpp"

namespace taliro {
namespace {

// Component-wise, so that "/tmp/abc" is not taken to lie inside "/tmp/ab".
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
    return std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first == dir.end();
}

}  // namespace

Result<std::filesystem::path> ensure_temp_recording(const std::filesystem::path& path,
                                                    const TempDirLookup& temp_dir) {
    // The system calls would act on the part before a NUL, not on the name checked here.
    if (path.native().find('\0') != std::string::npos)
        return fail(ErrorKind::ValidationError, "Invalid path: no filename");
    const auto name = last_component(path);
    if (!name || !is_valid_utf8(*name))
        return fail(ErrorKind::ValidationError, "Invalid path: no filename");
    if (!is_recording_file_name(*name))
        return fail(ErrorKind::ValidationError, "Refused: not a Taliro recording filename");

    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return fail(ErrorKind::ValidationError, "Cannot resolve path: " + ec.message());
    // Callers act on the resolved file, so a link named like a recording must lead to one.
    if (!is_recording_file_name(resolved.filename().native()))
        return fail(ErrorKind::ValidationError, "Refused: not a Taliro recording filename");
    if (!temp_dir)
        return fail(ErrorKind::ValidationError, "Cannot resolve temp dir: " + temp_dir.error());
    const auto resolved_temp = std::filesystem::canonical(*temp_dir, ec);
    if (ec) return fail(ErrorKind::ValidationError, "Cannot resolve temp dir: " + ec.message());

    if (!lies_inside(resolved, resolved_temp))
        return fail(ErrorKind::ValidationError, "Refused: path is not inside the temp directory");
    return resolved;
}

}  // namespace taliro
