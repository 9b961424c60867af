/*
 * Starts and stops the one capture a CaptureState may hold, and turns engine errors into command
 * errors. The state's mutex guards only looking at the capture and moving it in or out; starting
 * and stopping the engine happen outside it. A capture is therefore owned by a local variable
 * whenever it is being started or stopped.
 */
#include "commands/capture_control.hpp"

#include <charconv>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace taliro::commands {

using capture::ActiveCapture;

Result<StartedCapture> start_capture(capture::CaptureState& state,
                                     const std::filesystem::path& path,
                                     capture::CaptureSource source,
                                     const CaptureStateTexts& texts) {
    {
        std::lock_guard lock(state.mutex);
        if (state.capture)
            return fail(ErrorKind::ValidationError, std::string(texts.already_running));
    }

    // Started without the lock, so other users of the state need not wait for the engine. The
    // check above may be out of date by the time this returns, which is why it is repeated below.
    auto capture = ActiveCapture::start(path, std::move(source), state.limits);
    if (!capture) return fail(ErrorKind::TranscriptionError, capture.error());
    // Read now, because the capture is moved into the state before the function returns.
    StartedCapture started{.path = to_valid_utf8(capture->path().string()),
                           .started_at_epoch_ms = capture->started_at_epoch_ms()};

    std::unique_lock lock(state.mutex);
    if (state.capture) {
        // Another start stored its capture while this one was starting.
        lock.unlock();
        (void)std::move(*capture).stop();
        // Removed only after the stop, when the capture has finished with the file. A failed
        // removal does not change the answer.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(ErrorKind::ValidationError, std::string(texts.already_running));
    }
    state.capture.emplace(std::move(*capture));
    return started;
}

Result<StoppedCapture> stop_capture(capture::CaptureState& state, const CaptureStateTexts& texts,
                                    RecoveredRecordingState& unfinished) {
    std::optional<ActiveCapture> capture;
    {
        std::lock_guard lock(state.mutex);
        if (state.capture) capture.emplace(std::move(*state.capture));
        // Moving from the contained capture leaves the optional engaged, so without this reset the
        // next start would be refused.
        state.capture.reset();
    }
    if (!capture) return fail(ErrorKind::ValidationError, std::string(texts.none_running));

    StoppedCapture stopped{.capture = {.path = to_valid_utf8(capture->path().string()),
                                       .started_at_epoch_ms = capture->started_at_epoch_ms()}};
    // Copied before the stop, which consumes the capture; the failure branch still needs it.
    const std::filesystem::path path = capture->path();
    auto stats = std::move(*capture).stop();
    if (!stats) {
        // The page gets no path from a failed stop; the file is offered as a crash's would be.
        unfinished.hold_unfinished(path);
        return fail(ErrorKind::TranscriptionError, stats.error());
    }
    stopped.stats = *stats;
    return stopped;
}

double shortest_double(float value) {
    // Both conversions ignore the locale, which a window toolkit may set to one with decimal
    // commas.
    const std::string text = fmt::format("{}", value);
    // Widening 0.3f directly gives 0.30000001192092896. Formatting the float gives "0.3", and
    // parsing that gives the double nearest to 0.3.
    double result = value;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

}  // namespace taliro::commands
