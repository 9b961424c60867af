#include "commands/recovery.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/utf8.hpp"
#include "modules/transcription/chunker.hpp"
#include "platform/file_io.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;

// Milliseconds since 1970 of the last modification, rounded down; 0 when the time cannot be
// read or lies before 1970.
std::uint64_t modified_epoch_ms(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(time).time_since_epoch());
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

}  // namespace

CommandResult find_recoverable_recording(AppContext& context) {
    const auto path = context.recovered_recording.peek();
    if (!path) return Value(nullptr);

    std::error_code ec;
    const auto size = fs::file_size(*path, ec);
    // The file has gone since start-up: there is nothing to offer.
    if (ec) return Value(nullptr);

    Value record = Value::object();
    record["path"] = to_valid_utf8(path->native());
    record["sizeBytes"] = static_cast<std::uint64_t>(size);
    record["modifiedEpochMs"] = modified_epoch_ms(*path);
    // A recording whose length cannot be measured is still worth offering.
    const auto duration = probe_duration(context.executable_dir, *path);
    record["durationSeconds"] = duration ? Value(*duration) : Value(nullptr);
    return record;
}

CommandResult release_recoverable_recording(const ReleaseRecoverableRecordingArgs& args,
                                            AppContext& context) {
    const auto path = context.recovered_recording.take();
    if (path && args.delete_file) (void)remove_file(*path);
    return Value(nullptr);
}

}  // namespace taliro::commands
