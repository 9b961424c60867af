/*
 * Records audio that the page captures itself: start opens a WAV file, append adds decoded samples
 * and finish closes the recording and reports its length. Everything that lasts between the calls
 * lives in `context.streamed_recordings`; the functions here check arguments, choose the file's
 * name and turn failures into error kinds. Start returns the path, and the later calls use a path
 * to say which recording they mean.
 */
#include "commands/streamed_recording.hpp"

#include <chrono>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "modules/recordings/recording_names.hpp"

namespace taliro::commands {
namespace {

// Wall-clock time, since the value has to be a date and not just an interval; it can jump when the
// system clock is set. Fractions are cut off, so 1,999 microseconds count as 1 millisecond.
std::uint64_t now_epoch_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

Result<StartedCapture> start_streamed_recording(const StartStreamedRecordingArgs& args,
                                                AppContext& context) {
    // Both limits are themselves accepted. The check comes before the directory is asked for, so a
    // refused rate creates nothing.
    if (args.sample_rate < capture::kMinStreamedSampleRate ||
        args.sample_rate > capture::kMaxStreamedSampleRate)
        return fail(ErrorKind::ValidationError,
                    "Invalid sample rate: " + std::to_string(args.sample_rate) + " Hz");
    const auto temp_dir = context.paths.temp_dir();
    if (!temp_dir)
        return fail(ErrorKind::FileWriteError,
                    "Could not create the recording: " + temp_dir.error());
    // The page calls as soon as its first samples are taken, so the time of the call dates them.
    const auto started = context.streamed_recordings.start(*temp_dir / temp_recording_name("wav"),
                                                           args.sample_rate, now_epoch_ms());
    if (!started)
        return fail(ErrorKind::FileWriteError,
                    "Could not create the recording: " + started.error());
    return StartedCapture{to_valid_utf8(started->path.native()), started->started_at_epoch_ms};
}

Result<NoResult> append_streamed_recording(const AppendStreamedRecordingArgs& args,
                                           AppContext& context) {
    // Decoded in full before the recording is touched: a piece with bad base64 adds no samples and
    // its sequence number is not passed on.
    const auto pcm = decode_base64(args.pcm_base64);
    if (!pcm) return fail(ErrorKind::ValidationError, "Invalid base64 audio data: " + pcm.error());
    // Hands over a pointer and a length into `pcm`, which therefore has to stay alive until the
    // call returns.
    const auto appended = context.streamed_recordings.append(
        args.path, args.sequence,
        {reinterpret_cast<const std::uint8_t*>(pcm->data()), pcm->size()});
    // Only a failed write counts as a file error; every other refusal is put down to the request.
    if (!appended)
        return fail(appended.error().refusal == capture::PieceRefusal::WriteFailed
                        ? ErrorKind::FileWriteError
                        : ErrorKind::ValidationError,
                    appended.error().message);
    return nullptr;
}

Result<FinishedStreamedRecording> finish_streamed_recording(const FinishStreamedRecordingArgs& args,
                                                            AppContext& context) {
    const auto finished = context.streamed_recordings.finish(args.path);
    if (!finished) return fail(ErrorKind::ValidationError, finished.error());
    return FinishedStreamedRecording{to_valid_utf8(finished->path.native()), finished->duration_ms};
}

}  // namespace taliro::commands
