#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace taliro {

// The file to upload for transcription.
struct NormalizedAudio {
    std::filesystem::path path;
    // True for a new normalised copy, which the caller deletes when done; false when `path` is
    // the caller's own input, which must never be deleted.
    bool is_copy = false;
};

// Prepares an audio file for the transcription service, changing as little as possible:
// compressed formats the service takes (opus, flac, ogg, oga, mp3) pass through untouched; WAV,
// uncompressed and many times larger than speech needs, is encoded to 16 kHz mono Opus in Ogg
// under a free "taliro_companion_<stem>_norm.ogg" name in `recordings_dir`; WebM is moved into
// Ogg without re-encoding; everything else, and WebM whose stream Ogg cannot carry, becomes
// 16 kHz mono 16-bit PCM WAV. Those copies are written beside the input under a free
// "<stem>_norm.<ext>" name. A failed run leaves no copy behind.
tl::expected<NormalizedAudio, std::string> normalize_for_transcription(
    const std::filesystem::path& app_dir, const std::filesystem::path& input,
    const std::filesystem::path& recordings_dir);

}  // namespace taliro
