#pragma once

// Every command of the application, in the order the page's catalogue and `--list-commands` show
// them. Written out here, not taken from the table, so that a command dropped, renamed or moved
// fails the tests that compare against it.

#include <string_view>

namespace taliro::testing {

inline constexpr std::string_view kCommandNames[] = {
    "list_history",
    "save_history_entry",
    "delete_history_entry",
    "list_history_page",
    "search_history",
    "get_history_entry",
    "read_text_file",
    "write_text_file",
    "load_app_config",
    "save_app_config",
    "save_temp_audio",
    "delete_temp_audio",
    "copy_audio_to",
    "start_streamed_recording",
    "append_streamed_recording",
    "finish_streamed_recording",
    "find_recoverable_recording",
    "release_recoverable_recording",
    "mix_meeting_audio",
    "split_meeting_audio",
    "transcribe_audio",
    "generate_report",
    "stop_report",
    "system_audio_support",
    "start_system_audio_capture",
    "stop_system_audio_capture",
    "microphone_support",
    "list_microphones",
    "start_microphone_capture",
    "stop_microphone_capture",
    "microphone_level",
    "apply_call_detection_settings",
    "answer_call_offer",
    "set_call_recording",
    "apply_live_transcription_settings",
    "start_live_transcription",
    "resume_live_transcription",
    "finish_live_transcription",
    "finish_live_meeting_transcription",
    "cloud_status",
    "cloud_ensure_registered",
    "cloud_get_credential",
    "cloud_install_id",
    "cloud_create_topup",
    "cloud_open_portal",
    "apply_model_settings",
    "store_model_key",
    "test_model_server",
};

// The window's own services, which `--list-commands` shows after the commands and which only the
// window answers.
inline constexpr std::string_view kWindowServiceNames[] = {
    "open_dialog",
    "save_dialog",
    "ask",
    "open_url",
    "app_version",
    "app_data_dir",
    "show_call_notification",
    "withdraw_call_notification",
};

}  // namespace taliro::testing
