#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taliro::testing {

// The directory of the built application, where its ffmpeg lies.
std::filesystem::path app_dir();

// Writes audio made by ffmpeg's lavfi source `source` (for example "sine=frequency=440:duration=2")
// to `output`, with `options` before the output name (codec, format, channels).
void generate_audio(const std::filesystem::path& output, std::string_view source,
                    const std::vector<std::string>& options = {});

// Why speech cannot be made here (espeak-ng is missing), or nothing when it can: tests that need
// speech skip with this reason rather than fail in their set-up.
std::optional<std::string> why_no_speech();

// Writes `text` spoken by espeak-ng to `output`, converted by ffmpeg with `options` (rate,
// channels, codec) before the output name.
void generate_speech(const std::filesystem::path& output, std::string_view text,
                     const std::vector<std::string>& options = {});

// Writes about three minutes of English speech to `output` (16 kHz mono WAV), which takes the
// recogniser many seconds.
void generate_long_speech(const std::filesystem::path& output);

// Runs the application's ffmpeg with `args` and returns its standard error; fails the test when
// it cannot start.
std::string ffmpeg_stderr(const std::vector<std::string>& args);

// The stream description line ffmpeg prints for the file's first audio stream
// ("Stream #0:0: Audio: pcm_s16le …, 16000 Hz, mono, …").
std::string audio_stream_line(const std::filesystem::path& file);

// The mean volume of the file in dB, as ffmpeg's volumedetect filter measures it.
double mean_volume_db(const std::filesystem::path& file);

}  // namespace taliro::testing
