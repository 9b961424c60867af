#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

// The order of the last three lines of ffmpeg's standard error inside a message.
enum class TailOrder {
    NewestFirst,  // joined by " | "
    OldestFirst,  // joined by line feeds
};

// The last three lines of `text` (split at line feeds, a carriage return before one dropped, no
// empty line after a final line feed), in the given order, leaving out ffmpeg's version banner.
std::string stderr_tail(std::string_view text, TailOrder order);

// A finished ffmpeg child: its exit code (absent when a signal ended it) and its standard error
// decoded as UTF-8 with invalid bytes replaced.
struct FfmpegRun {
    std::optional<int> exit_code;
    std::string stderr_text;

    bool succeeded() const { return exit_code == 0; }
    // "Some(1)" for a code, "None" for a child killed by a signal.
    std::string exit_rendering() const;
};

// Why an ffmpeg child never ran.
struct FfmpegStartError {
    enum class Kind {
        NotFound,     // message: the complete "Couldn't locate bundled ffmpeg: …" text
        CannotStart,  // message: the system's reason, for the caller's own prefix
    };
    Kind kind;
    std::string message;

    // The message callers report: NotFound as it is, CannotStart after `start_prefix`.
    std::string describe(std::string_view start_prefix) const;
};

// The application's own ffmpeg: the file "ffmpeg" beside the application's executable, in
// `app_dir`, and nowhere else. Fails with "Couldn't locate bundled ffmpeg: {reason}".
tl::expected<std::filesystem::path, std::string> locate_ffmpeg(
    const std::filesystem::path& app_dir);

// Runs the application's ffmpeg with exactly `args` (no shell, nothing added), waits for it and
// keeps its standard error. Fails only when it cannot be found or started.
tl::expected<FfmpegRun, FfmpegStartError> execute_ffmpeg(const std::filesystem::path& app_dir,
                                                         const std::vector<std::string>& args);

// A path as an ffmpeg argument. A relative path gets a leading "./", so that ffmpeg reads it as a
// file and never as an option ("-x.wav") or a protocol ("http://…", "concat:…").
std::string ffmpeg_path_arg(const std::filesystem::path& path);

// Runs ffmpeg and requires exit code 0; otherwise "ffmpeg exit {code}: {tail, newest first}".
tl::expected<void, std::string> run_ffmpeg(const std::filesystem::path& app_dir,
                                           const std::vector<std::string>& args);

// Decodes the whole file to the null output and returns ffmpeg's complete diagnostic text, also
// when ffmpeg could not read the file: the caller judges the text.
tl::expected<std::string, std::string> run_probe(const std::filesystem::path& app_dir,
                                                 const std::filesystem::path& file);

}  // namespace taliro
