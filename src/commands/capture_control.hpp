#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "handler/command.hpp"
#include "modules/capture/capture_state.hpp"
#include "modules/recordings/recovered_recording_state.hpp"

namespace taliro::commands {

// What the commands of one kind of capture say when it is used out of turn.
struct CaptureStateTexts {
    std::string_view already_running;
    std::string_view none_running;
};

struct StartedCapture {
    std::string path;  // as text, invalid UTF-8 replaced
    std::uint64_t started_at_epoch_ms = 0;

    static constexpr auto kWire =
        wire_record("StartedCapture", field("path", &StartedCapture::path),
                    field("startedAtEpochMs", &StartedCapture::started_at_epoch_ms));
};

struct StoppedCapture {
    StartedCapture capture;
    capture::CaptureStats stats;
};

// Starts recording `source` into `path` and keeps the capture in `state`, unless it already
// holds one. Two starts may overlap: the one that stores second stops its capture, deletes its
// file and fails as if it had found the other. Engine failures are TranscriptionErrors.
Result<StartedCapture> start_capture(capture::CaptureState& state,
                                     const std::filesystem::path& path,
                                     capture::CaptureSource source, const CaptureStateTexts& texts);

// Takes the held capture out of `state` and stops it; the state is empty afterwards whatever
// the outcome. The file of a capture whose stop fails is held in `unfinished` for recovery.
Result<StoppedCapture> stop_capture(capture::CaptureState& state, const CaptureStateTexts& texts,
                                    RecoveredRecordingState& unfinished);

// A 32-bit float as the JSON number of its shortest form (0.3, not 0.30000001192092896).
double shortest_double(float value);

}  // namespace taliro::commands
