#include "commands/system_audio.hpp"

#include <charconv>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "modules/system_audio/support_check.hpp"
#include "platform/uuid.hpp"

namespace taliro::commands {
namespace {

namespace fs = std::filesystem;
using system_audio::ActiveCapture;

tl::unexpected<TaliroError> already_running() {
    return fail(ErrorKind::ValidationError, "A system-audio capture is already running.");
}

// A 32-bit float as the JSON number of its shortest form (0.3, not 0.30000001192092896). Both
// conversions ignore the locale, which a window toolkit may set to one with decimal commas.
double shortest_double(float value) {
    const std::string text = fmt::format("{}", value);
    double result = value;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

}  // namespace

CommandResult system_audio_support(AppContext& context) {
    const auto support = system_audio::check_support(*context.system_audio.host);
    return Value{{"supported", support.supported},
                 {"reason", support.reason ? Value(*support.reason) : Value(nullptr)}};
}

CommandResult start_system_audio_capture(AppContext& context) {
    SystemAudioState& state = context.system_audio;
    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::TranscriptionError,
                    "Could not create system-audio WAV: " + temp_dir.error());
    const fs::path path = *temp_dir / ("taliro_companion_" + new_uuid_v4() + "_system.wav");
    {
        std::lock_guard lock(state.mutex);
        if (state.capture) return already_running();
    }

    auto capture = ActiveCapture::start(path, state.host, state.timeouts);
    if (!capture) return fail(ErrorKind::TranscriptionError, capture.error());
    const std::string path_text = to_valid_utf8(capture->path().string());
    const std::uint64_t started_at = capture->started_at_epoch_ms();

    std::unique_lock lock(state.mutex);
    if (state.capture) {
        // Another start stored its capture while this one was starting.
        lock.unlock();
        (void)std::move(*capture).stop();
        std::error_code ignored;
        fs::remove(path, ignored);
        return already_running();
    }
    state.capture.emplace(std::move(*capture));
    return Value{{"path", path_text}, {"startedAtEpochMs", started_at}};
}

CommandResult stop_system_audio_capture(AppContext& context) {
    SystemAudioState& state = context.system_audio;
    std::optional<ActiveCapture> capture;
    {
        std::lock_guard lock(state.mutex);
        capture.swap(state.capture);
    }
    if (!capture) return fail(ErrorKind::ValidationError, "No system-audio capture is running.");

    const std::string path_text = to_valid_utf8(capture->path().string());
    const std::uint64_t started_at = capture->started_at_epoch_ms();
    const auto stats = std::move(*capture).stop();
    if (!stats) return fail(ErrorKind::TranscriptionError, stats.error());
    return Value{{"path", path_text},
                 {"startedAtEpochMs", started_at},
                 {"peak", shortest_double(stats->peak)}};
}

}  // namespace taliro::commands
