#pragma once

#include <filesystem>

#include "base/event_sink.hpp"
#include "error/taliro_error.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "modules/transcription/pipeline.hpp"

namespace taliro {

// Transcribes a WAV track whose sidecar (read by read_live_sidecar) already holds part of its
// text, sending only what it lacks: each segment without text, cut where the sidecar cut it, and
// the audio after its last segment, sent as a file is sent after Stop (cut into parts when it is
// long). Each answer is kept in the sidecar as it comes, so that after a failure a second call
// sends only what is still missing. A "transcription-progress" event counts the parts sent. The
// transcript is put on the track's time line from each segment's first frame.
Result<Transcript> transcribe_missing_parts(EventSink& events,
                                            const std::filesystem::path& ffmpeg_dir,
                                            const TranscriberSettings& settings,
                                            const std::filesystem::path& track, LiveSidecar sidecar,
                                            double limit_mb);

}  // namespace taliro
