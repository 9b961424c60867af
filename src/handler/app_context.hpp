#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "base/event_sink.hpp"
#include "base/task_pool.hpp"
#include "handler/cloud_context.hpp"
#include "modules/calls/call_detection.hpp"
#include "modules/capture/streamed_recordings.hpp"
#include "modules/history/history_browser.hpp"
#include "modules/llm/running_reports.hpp"
#include "modules/microphone/microphone_state.hpp"
#include "modules/recordings/recovered_recording_state.hpp"
#include "modules/system_audio/system_audio_state.hpp"
#include "modules/transcription/live_transcriptions.hpp"
#include "platform/app_paths.hpp"
#include "platform/executable_dir.hpp"

namespace taliro {

// What command handlers receive besides their arguments: the running application's directories,
// its event sink, its worker pool, the cloud account's store and base URL, and the managed
// states that calls share. Handlers share nothing else.
struct AppContext {
    AppPaths paths;
    EventSink& events;
    TaskPool& tasks;
    cloud::CloudContext& cloud;
    SystemAudioState system_audio;
    MicrophoneState microphone;
    // The page's recordings, written as it streams them.
    capture::StreamedRecordings streamed_recordings;
    // The directory of the application's executable; the application's ffmpeg lies beside it.
    std::filesystem::path executable_dir = own_executable_dir();
    RecoveredRecordingState recovered_recording;
    LiveTranscriptionState live_transcription;
    // Every configuration save goes through the one name "config.json.tmp", so saves run one at
    // a time.
    std::mutex config_save;
    // The history index, opened by the first call that browses the history and kept open for the
    // process's life, so that later calls read only what changed.
    HistoryBrowser history;
    // The reports being written as streams, so that stop_report can reach one.
    llm::RunningReports running_reports;
    // Other applications' calls, noticed while the application runs.
    calls::CallDetection call_detection;
};

}  // namespace taliro
