/*
 * Declares the commands by which the page hands over a finished recording as base64 text, removes
 * it again or has it copied to a place of the user's choice. Saving returns the path that deleting
 * and copying can then be given.
 */
#pragma once

#include <string>

#include "handler/command.hpp"

namespace taliro::commands {

// Temporary recordings: storing what the page recorded, deleting it, saving a copy elsewhere.
struct SaveTempAudioArgs {
    std::string audio_base64;
    // Without a dot, letters and digits only, as in "wav"; anything else, including an empty text,
    // is refused before a file is written.
    std::string extension;
};
inline constexpr auto kSaveTempAudioArgs =
    arg_list(arg("audioBase64", &SaveTempAudioArgs::audio_base64),
             arg("extension", &SaveTempAudioArgs::extension));

struct DeleteTempAudioArgs {
    FilePath path;
};
inline constexpr auto kDeleteTempAudioArgs = arg_list(arg("path", &DeleteTempAudioArgs::path));

struct CopyAudioToArgs {
    FilePath source_path;
    FilePath dest_path;
};
inline constexpr auto kCopyAudioToArgs = arg_list(arg("sourcePath", &CopyAudioToArgs::source_path),
                                                  arg("destPath", &CopyAudioToArgs::dest_path));

// The path of the stored recording.
Result<std::string> save_temp_audio(const SaveTempAudioArgs& args, AppContext& context);
// Succeeds when the file is already gone, so it can be repeated. A deleted recording takes its
// live transcript with it.
Result<NoResult> delete_temp_audio(const DeleteTempAudioArgs& args, AppContext& context);
// The path of the copy.
Result<std::string> copy_audio_to(const CopyAudioToArgs& args, AppContext& context);

inline constexpr CommandSpec kSaveTempAudio =
    command<kSaveTempAudioArgs, save_temp_audio>("save_temp_audio");
inline constexpr CommandSpec kDeleteTempAudio =
    command<kDeleteTempAudioArgs, delete_temp_audio>("delete_temp_audio");
inline constexpr CommandSpec kCopyAudioTo =
    command<kCopyAudioToArgs, copy_audio_to>("copy_audio_to");

}  // namespace taliro::commands
