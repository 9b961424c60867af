/*
 * Makes and measures audio for tests by running two external programs, espeak-ng and the ffmpeg
 * that lies beside the built application. The generators throw when a program cannot start or
 * reports failure. The two readers, for the stream line and the mean volume, search ffmpeg's
 * standard error, which is where it prints both.
 */
#include "support/audio.hpp"

#include <stdexcept>

#include "platform/child_process.hpp"

namespace taliro::testing {

std::filesystem::path app_dir() {
    return std::filesystem::path(TALIRO_EXECUTABLE).parent_path();
}

namespace {

ProcessResult run_ffmpeg_for_test(const std::vector<std::string>& args) {
    ProcessSpec spec;
    spec.argv = {(app_dir() / "ffmpeg").string(), "-hide_banner"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto result = run_process(spec);
    // Only a failure to run throws here; a non-zero exit status is left for the caller to judge.
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
}

}  // namespace

void generate_audio(const std::filesystem::path& output, std::string_view source,
                    const std::vector<std::string>& options) {
    // "-y" overwrites an existing output, where ffmpeg would otherwise ask or refuse.
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", std::string(source)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output.string());
    const auto result = run_ffmpeg_for_test(args);
    if (!result.succeeded())
        throw std::runtime_error("cannot generate " + output.string() + ": " + result.stderr_data);
}

std::optional<std::string> why_no_speech() {
    const auto version = run_process({.argv = {"espeak-ng", "--version"}});
    // Both a program that cannot be started and one that exits with a failure count as missing.
    if (version && version->succeeded()) return std::nullopt;
    return "espeak-ng cannot be run here: install the Debian package espeak-ng";
}

void generate_speech(const std::filesystem::path& output, std::string_view text,
                     const std::vector<std::string>& options) {
    const auto spoken = output.string() + ".espeak.wav";
    ProcessSpec speak;
    speak.argv = {"espeak-ng", "-v", "en", "-w", spoken, std::string(text)};
    const auto said = run_process(speak);
    if (!said || !said->succeeded())
        throw std::runtime_error("espeak-ng cannot speak into " + spoken);
    std::vector<std::string> args = {"-v", "error", "-y", "-i", spoken};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output.string());
    const auto result = run_ffmpeg_for_test(args);
    // Removed before the status is checked, so that a failed conversion does not leave the
    // intermediate file behind.
    std::filesystem::remove(spoken);
    if (!result.succeeded())
        throw std::runtime_error("cannot convert speech into " + output.string() + ": " +
                                 result.stderr_data);
}

void generate_long_speech(const std::filesystem::path& output) {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "The committee will review the budget for the new library next week. ";
    generate_speech(output, text, {"-ar", "16000", "-ac", "1"});
}

std::string ffmpeg_stderr(const std::vector<std::string>& args) {
    return run_ffmpeg_for_test(args).stderr_data;
}

std::string audio_stream_line(const std::filesystem::path& file) {
    // With no output named, ffmpeg describes the input and then exits with a failure, so the
    // status is deliberately not looked at.
    const auto text = ffmpeg_stderr({"-i", file.string()});
    const auto at = text.find("Audio:");
    if (at == std::string::npos) return {};
    // The result starts at "Audio:", without the "Stream" prefix, and stops before the newline; it
    // is empty when there is no audio stream.
    return text.substr(at, text.find('\n', at) - at);
}

double mean_volume_db(const std::filesystem::path& file) {
    const auto text =
        ffmpeg_stderr({"-i", file.string(), "-af", "volumedetect", "-f", "null", "-"});
    constexpr std::string_view label = "mean_volume: ";
    const auto at = text.find(label);
    if (at == std::string::npos)
        throw std::runtime_error("no volume measured for " + file.string());
    // stod stops at the first character that is not part of the number: "-21.1 dB" gives -21.1.
    return std::stod(text.substr(at + label.size()));
}

}  // namespace taliro::testing
