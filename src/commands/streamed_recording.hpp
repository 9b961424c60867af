#pragma once

#include <cstdint>
#include <string>

#include "commands/capture_control.hpp"
#include "handler/command.hpp"

namespace taliro::commands {

// A recording made elsewhere (the page's recorder) and written here as it is made: a WAV file in
// the recordings directory, named and dated like the core's own captures, that grows piece by
// piece and is complete on disk after each.
struct StartStreamedRecordingArgs {
    std::uint32_t sample_rate = 0;
};
inline constexpr auto kStartStreamedRecordingArgs =
    arg_list(arg("sampleRate", &StartStreamedRecordingArgs::sample_rate));

struct AppendStreamedRecordingArgs {
    FilePath path;
    std::uint32_t sequence = 0;
    std::string pcm_base64;  // mono little-endian 16-bit samples
};
inline constexpr auto kAppendStreamedRecordingArgs =
    arg_list(arg("path", &AppendStreamedRecordingArgs::path),
             arg("sequence", &AppendStreamedRecordingArgs::sequence),
             arg("pcmBase64", &AppendStreamedRecordingArgs::pcm_base64));

struct FinishStreamedRecordingArgs {
    FilePath path;
};
inline constexpr auto kFinishStreamedRecordingArgs =
    arg_list(arg("path", &FinishStreamedRecordingArgs::path));

struct FinishedStreamedRecording {
    std::string path;  // as text, invalid UTF-8 replaced
    std::uint64_t duration_ms = 0;

    static constexpr auto kWire =
        wire_record("FinishedStreamedRecording", field("path", &FinishedStreamedRecording::path),
                    field("durationMs", &FinishedStreamedRecording::duration_ms));
};

Result<StartedCapture> start_streamed_recording(const StartStreamedRecordingArgs& args,
                                                AppContext& context);
Result<NoResult> append_streamed_recording(const AppendStreamedRecordingArgs& args,
                                           AppContext& context);
Result<FinishedStreamedRecording> finish_streamed_recording(const FinishStreamedRecordingArgs& args,
                                                            AppContext& context);

inline constexpr CommandSpec kStartStreamedRecording =
    command<kStartStreamedRecordingArgs, start_streamed_recording>("start_streamed_recording");
inline constexpr CommandSpec kAppendStreamedRecording =
    command<kAppendStreamedRecordingArgs, append_streamed_recording>("append_streamed_recording");
inline constexpr CommandSpec kFinishStreamedRecording =
    command<kFinishStreamedRecordingArgs, finish_streamed_recording>("finish_streamed_recording");

}  // namespace taliro::commands
