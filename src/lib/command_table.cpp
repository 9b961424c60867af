/*
 * Keeps the catalogue of commands as one compile-time array and offers two views of it: the whole
 * span, and a lookup by name. Each entry carries its argument specs, a binder that checks the JSON
 * and yields a runnable call, and a describer of its result. The array's order is the order in
 * which command_list() writes its entries, so moving a line changes the generated catalogue.
 */
#include "lib/command_table.hpp"

#include <algorithm>
#include <array>

#include "cloud/commands.hpp"
#include "cloud/model_check.hpp"
#include "cloud/models.hpp"
#include "commands/app_config.hpp"
#include "commands/call_detection.hpp"
#include "commands/history.hpp"
#include "commands/history_browse.hpp"
#include "commands/live_transcription.hpp"
#include "commands/llm.hpp"
#include "commands/meeting_audio.hpp"
#include "commands/microphone.hpp"
#include "commands/recovery.hpp"
#include "commands/streamed_recording.hpp"
#include "commands/system_audio.hpp"
#include "commands/temp_audio.hpp"
#include "commands/transcription.hpp"
#include "commands/window_services.hpp"

namespace taliro {
namespace {

// Each area declares its commands' arguments and results beside their handlers; this is only
// the list, the window's services last.
constexpr auto kCommands = std::to_array<CommandSpec>({
    commands::kListHistory,
    commands::kSaveHistoryEntry,
    commands::kDeleteHistoryEntry,
    commands::kListHistoryPage,
    commands::kSearchHistory,
    commands::kGetHistoryEntry,
    commands::kReadTextFile,
    commands::kWriteTextFile,
    commands::kLoadAppConfig,
    commands::kSaveAppConfig,
    commands::kSaveTempAudio,
    commands::kDeleteTempAudio,
    commands::kCopyAudioTo,
    commands::kStartStreamedRecording,
    commands::kAppendStreamedRecording,
    commands::kFinishStreamedRecording,
    commands::kFindRecoverableRecording,
    commands::kReleaseRecoverableRecording,
    commands::kMixMeetingAudio,
    commands::kSplitMeetingAudio,
    commands::kTranscribeAudio,
    commands::kGenerateReport,
    commands::kStopReport,
    commands::kSystemAudioSupport,
    commands::kStartSystemAudioCapture,
    commands::kStopSystemAudioCapture,
    commands::kMicrophoneSupport,
    commands::kListMicrophones,
    commands::kStartMicrophoneCapture,
    commands::kStopMicrophoneCapture,
    commands::kMicrophoneLevel,
    commands::kApplyCallDetectionSettings,
    commands::kAnswerCallOffer,
    commands::kSetCallRecording,
    commands::kApplyLiveTranscriptionSettings,
    commands::kStartLiveTranscription,
    commands::kResumeLiveTranscription,
    commands::kFinishLiveTranscription,
    commands::kFinishLiveMeetingTranscription,
    cloud::kCloudStatus,
    cloud::kCloudEnsureRegistered,
    cloud::kCloudGetCredential,
    cloud::kCloudInstallId,
    cloud::kCloudCreateTopup,
    cloud::kCloudOpenPortal,
    cloud::kApplyModelSettings,
    cloud::kStoreModelKey,
    cloud::kTestModelServer,
    commands::kOpenDialog,
    commands::kSaveDialog,
    commands::kAsk,
    commands::kOpenUrl,
    commands::kAppVersion,
    commands::kAppDataDir,
    commands::kShowCallNotification,
    commands::kWithdrawCallNotification,
});

}  // namespace

// The span points into an array of static storage, so callers may keep it for the whole run
// without copying.
std::span<const CommandSpec> command_table() {
    return kCommands;
}

// Window-only entries are found as well: their binder still checks the arguments, and the call it
// yields then fails with a ValidationError. A caller that must tell them apart looks at reach.
const CommandSpec* find_command(std::string_view name) {
    // A linear scan that stops at the first match, so names have to be unique: a second entry with
    // the same name would still be listed but never reached from here.
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const CommandSpec& spec) { return spec.name == name; });
    // The end iterator must not be dereferenced, hence the test first. Otherwise the address is
    // that of the table's own element, which stays valid and is not the caller's to free.
    return found == kCommands.end() ? nullptr : &*found;
}

}  // namespace taliro
