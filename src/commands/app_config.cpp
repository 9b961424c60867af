#include "commands/app_config.hpp"

#include <ctime>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "platform/file_io.hpp"
#include "platform/file_lock.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

Result<fs::path> app_data_dir(const AppContext& context) {
    auto dir = context.paths.app_data_dir();
    if (!dir)
        return fail(ErrorKind::ConfigError, "Failed to get app data directory: " + dir.error());
    return *dir;
}

// The name a stored document the core cannot read is kept under, from local time: unique in `dir`.
fs::path unreadable_copy_name(const fs::path& dir) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    fs::path name = dir / fmt::format("config.unreadable-{}.json", stamp);
    for (int n = 2; exists_following_links(name); ++n)
        name = dir / fmt::format("config.unreadable-{}-{}.json", stamp, n);
    return name;
}

// A stored document that load cannot read (not UTF-8, no permission) would be lost to the save
// that replaces it; it is renamed aside instead, where the user can still recover it.
tl::expected<void, std::string> keep_unreadable_document(const fs::path& dir) {
    const fs::path path = dir / "config.json";
    if (!exists_following_links(path) || taliro::read_text_file(path)) return {};
    const auto aside = unreadable_copy_name(dir);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) return tl::unexpected("could not keep the unreadable config.json: " + ec.message());
    write_diagnostic_line("[taliro-companion] kept the unreadable config.json as " +
                          aside.string());
    return {};
}

}  // namespace

Result<std::optional<std::string>> load_app_config(AppContext& context) {
    TALIRO_TRY(const auto dir, app_data_dir(context));
    const fs::path path = dir / "config.json";

    // Absent, or its metadata is unreadable: there is no stored document.
    if (!exists_following_links(path)) return std::nullopt;

    auto text = taliro::read_text_file(path);
    if (!text)
        return fail(ErrorKind::FileReadError,
                    fmt::format("Failed to read config.json: {}. Please check file permissions or "
                                "restore from backup.",
                                text.error().message()));
    return std::move(*text);
}

Result<NoResult> save_app_config(const SaveAppConfigArgs& args, AppContext& context) {
    TALIRO_TRY(const auto dir, app_data_dir(context));

    std::lock_guard lock(context.config_save);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(ErrorKind::DirectoryError,
                    "Failed to create app data directory: " + ec.message());
    const auto other_processes = FileLock::acquire(dir / "config.json.lock");
    if (!other_processes)
        return fail(ErrorKind::FileWriteError,
                    "Failed to write config.json.tmp: " + other_processes.error());

    const fs::path temp = dir / "config.json.tmp";
    if (auto written = write_file(temp, args.config_data, Durability::Synced); !written) {
        // A part written to a full disk is of no use and only takes the room a later save needs.
        (void)remove_file(temp);
        return fail(ErrorKind::FileWriteError,
                    "Failed to write config.json.tmp: " + written.error().message());
    }

    if (auto kept = keep_unreadable_document(dir); !kept) {
        (void)remove_file(temp);
        return fail(ErrorKind::FileWriteError,
                    "Failed to save config.json (atomic rename failed): " + kept.error());
    }
    fs::rename(temp, dir / "config.json", ec);
    if (ec)
        return fail(ErrorKind::FileWriteError,
                    "Failed to save config.json (atomic rename failed): " + ec.message());
    return nullptr;
}

Result<std::string> read_text_file(const ReadTextFileArgs& args, AppContext&) {
    const auto& path = args.path;
    auto text = taliro::read_text_file(path);
    if (!text)
        return fail(ErrorKind::FileReadError,
                    fmt::format("Failed to read file '{}': {}", path, text.error().message()));
    return std::move(*text);
}

Result<NoResult> write_text_file(const WriteTextFileArgs& args, AppContext&) {
    const auto& path = args.path;
    if (auto written = save_user_file(path, args.content); !written)
        return fail(ErrorKind::FileWriteError,
                    fmt::format("Failed to write file '{}': {}", path, written.error().message()));
    return nullptr;
}

}  // namespace taliro::commands
