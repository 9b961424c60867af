/*
 * Declares the command that turns an audio file into a transcript, with the service settings
 * chosen afresh for each call. Text already made while the file was being recorded is used first,
 * so less than the whole file may be sent.
 */
#pragma once

#include <optional>
#include <string>

#include "handler/command.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro::commands {

// Transcription of an audio file through the cloud service.
struct TranscribeAudioArgs {
    std::string provider;
    std::string model;
    std::string api_key;
    FilePath file_path;
    // Applies when the whole file or its missing parts are sent; a track still held by its live
    // transcription is finished without it.
    double max_file_size_mb = 0;
    std::optional<std::string> endpoint;
    std::optional<std::string> language;
};
inline constexpr auto kTranscribeAudioArgs = arg_list(
    arg("provider", &TranscribeAudioArgs::provider), arg("model", &TranscribeAudioArgs::model),
    arg("apiKey", &TranscribeAudioArgs::api_key), arg("filePath", &TranscribeAudioArgs::file_path),
    arg("maxFileSizeMb", &TranscribeAudioArgs::max_file_size_mb),
    arg("endpoint", &TranscribeAudioArgs::endpoint),
    arg("language", &TranscribeAudioArgs::language));

Result<Transcript> transcribe_audio(const TranscribeAudioArgs& args, AppContext& context);

inline constexpr CommandSpec kTranscribeAudio =
    command<kTranscribeAudioArgs, transcribe_audio>("transcribe_audio");

}  // namespace taliro::commands
