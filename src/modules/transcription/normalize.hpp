#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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

// Frames of a 16-bit WAV file, from `first_frame` up to, not including, `end_frame`.
struct FrameStretch {
    std::uint64_t first_frame = 0;
    std::uint64_t end_frame = 0;
    std::uint32_t sample_rate = 0;
};

// Encodes exactly the stretch's frames of `wav` as a WAV is encoded above, under a free
// "taliro_companion_<stem><suffix>" name in `recordings_dir` (the suffix carries a working-file
// marker); a failed run leaves no file behind.
tl::expected<std::filesystem::path, std::string> encode_wav_frames(
    const std::filesystem::path& app_dir, const std::filesystem::path& wav,
    const std::filesystem::path& recordings_dir, std::string_view suffix,
    const FrameStretch& stretch);

}  // namespace taliro
