#include "lib/command_table.hpp"

#include <algorithm>
#include <array>

#include "cloud/commands.hpp"
#include "commands/app_config.hpp"
#include "commands/history.hpp"
#include "commands/llm.hpp"
#include "commands/meeting_audio.hpp"
#include "commands/recovery.hpp"
#include "commands/system_audio.hpp"
#include "commands/temp_audio.hpp"
#include "commands/transcription.hpp"

namespace taliro {
namespace {

using enum ArgType;
constexpr auto Optional = Presence::Optional;

constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array<ArgSpec, 1> kSaveHistoryEntry{{{"entry", HistoryEntry}}};
constexpr std::array<ArgSpec, 1> kId{{{"id", String}}};
constexpr std::array<ArgSpec, 1> kPath{{{"path", String}}};
constexpr std::array<ArgSpec, 2> kWriteTextFile{{{"path", String}, {"content", String}}};
constexpr std::array<ArgSpec, 1> kSaveAppConfig{{{"configData", String}}};
constexpr std::array<ArgSpec, 2> kSaveTempAudio{{{"audioBase64", String}, {"extension", String}}};
constexpr std::array<ArgSpec, 2> kCopyAudioTo{{{"sourcePath", String}, {"destPath", String}}};
constexpr std::array<ArgSpec, 1> kRelease{{{"delete", Boolean}}};
constexpr std::array<ArgSpec, 3> kMix{
    {{"micPath", String}, {"systemPath", String}, {"sysLeadMs", I64}}};
constexpr std::array<ArgSpec, 1> kSplit{{{"mixedPath", String}}};
constexpr std::array<ArgSpec, 7> kTranscribe{{
    {"provider", String},
    {"model", String},
    {"apiKey", String},
    {"filePath", String},
    {"maxFileSizeMb", Number},
    {"endpoint", String, Optional},
    {"language", String, Optional},
}};
constexpr std::array<ArgSpec, 14> kGenerateReport{{
    {"provider", String},
    {"model", String},
    {"apiKey", String},
    {"maxTokens", U32},
    {"temperature", Number},
    {"systemPrompt", String},
    {"userPrompt", String},
    {"thinking", String, Optional},
    {"effort", String, Optional},
    {"extendedContext", Boolean, Optional},
    {"endpoint", String, Optional},
    {"promptId", String, Optional},
    {"promptVariables", Any, Optional},
    {"serverPromptModel", String, Optional},
}};
constexpr std::array<ArgSpec, 1> kTopup{{{"pack", U32}}};

const std::array<CommandSpec, 25> kCommands{{
    {"list_history", kNone, commands::list_history},
    {"save_history_entry", kSaveHistoryEntry, commands::save_history_entry},
    {"delete_history_entry", kId, commands::delete_history_entry},
    {"read_text_file", kPath, commands::read_text_file},
    {"write_text_file", kWriteTextFile, commands::write_text_file},
    {"load_app_config", kNone, commands::load_app_config},
    {"save_app_config", kSaveAppConfig, commands::save_app_config},
    {"save_temp_audio", kSaveTempAudio, commands::save_temp_audio},
    {"delete_temp_audio", kPath, commands::delete_temp_audio},
    {"copy_audio_to", kCopyAudioTo, commands::copy_audio_to},
    {"find_recoverable_recording", kNone, commands::find_recoverable_recording},
    {"release_recoverable_recording", kRelease, commands::release_recoverable_recording},
    {"mix_meeting_audio", kMix, commands::mix_meeting_audio},
    {"split_meeting_audio", kSplit, commands::split_meeting_audio},
    {"transcribe_audio", kTranscribe, commands::transcribe_audio},
    {"generate_report", kGenerateReport, commands::generate_report},
    {"system_audio_support", kNone, commands::system_audio_support},
    {"start_system_audio_capture", kNone, commands::start_system_audio_capture},
    {"stop_system_audio_capture", kNone, commands::stop_system_audio_capture},
    {"cloud_status", kNone, cloud::cloud_status},
    {"cloud_ensure_registered", kNone, cloud::cloud_ensure_registered},
    {"cloud_get_credential", kNone, cloud::cloud_get_credential},
    {"cloud_install_id", kNone, cloud::cloud_install_id},
    {"cloud_create_topup", kTopup, cloud::cloud_create_topup},
    {"cloud_open_portal", kNone, cloud::cloud_open_portal},
}};

}  // namespace

std::span<const CommandSpec> command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const CommandSpec& spec) { return spec.name == name; });
    return found == kCommands.end() ? nullptr : &*found;
}

}  // namespace taliro
