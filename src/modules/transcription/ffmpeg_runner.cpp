/*
 * Runs the application's own ffmpeg as a child process and turns the outcome into text that
 * callers can report. execute_ffmpeg finds the program, starts it and keeps its exit code and
 * standard error; the other runners build on it. run_ffmpeg treats any ending but exit code 0 as
 * an error, while run_probe hands back the diagnostic text whatever the exit code. Failures to
 * find or start the program stay apart from failures of a run.
 */
#include "modules/transcription/ffmpeg_runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/child_process.hpp"

namespace taliro {
namespace {

constexpr std::size_t kTailLines = 3;

// ffmpeg starts its standard error with its version, build and library versions ("ffmpeg version
// 5.1 …", "  built with gcc …", "  configuration: …", "  libavutil      57. 28.100 / 57. 28.100"),
// which say nothing about a failure and would push its reason out of the tail.
bool is_banner_line(std::string_view line) {
    if (line.starts_with("ffmpeg version ") || line.starts_with("  built with ") ||
        line.starts_with("  configuration:"))
        return true;
    if (!line.starts_with("  lib")) return false;
    // Drops "  lib", so that "avutil      57. 28.100 / 57. 28.100" remains and the name ends at
    // the first space.
    line.remove_prefix(5);
    const auto name_end = line.find(' ');
    if (name_end == 0 || name_end == line.npos) return false;
    const auto versions = line.substr(name_end);
    // Only version numbers with a slash between them count as banner. A line such as "  libx264
    // failed" has letters after the name and is kept, since it may hold the reason.
    return versions.find_first_not_of(" 0123456789./") == versions.npos &&
           versions.find('/') != versions.npos;
}

}  // namespace

std::string stderr_tail(std::string_view text, TailOrder order) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != text.npos && line.ends_with('\r')) line.remove_suffix(1);
        // Banner lines are left out before the last lines are counted, so they never take the
        // place of a message. Empty lines within the text do count.
        if (!is_banner_line(line)) lines.push_back(line);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
    }
    // With five lines left this is 2, which keeps the third to the fifth; with three or fewer all
    // are kept.
    const std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
    std::vector<std::string_view> tail(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                       lines.end());
    if (order == TailOrder::NewestFirst)
        return fmt::format("{}", fmt::join(tail.rbegin(), tail.rend(), " | "));
    return fmt::format("{}", fmt::join(tail, "\n"));
}

std::string FfmpegRun::exit_rendering() const {
    return exit_code ? fmt::format("Some({})", *exit_code) : std::string("None");
}

std::string FfmpegStartError::describe(std::string_view start_prefix) const {
    // The NotFound message is already a complete sentence and would read wrongly behind a second
    // prefix.
    return kind == Kind::NotFound ? message : std::string(start_prefix) + message;
}

tl::expected<std::filesystem::path, std::string> locate_ffmpeg(
    const std::filesystem::path& app_dir) {
    constexpr std::string_view prefix = "Couldn't locate bundled ffmpeg: ";
    // An empty directory would make the path below plain "ffmpeg", which is looked up in the
    // current directory.
    if (app_dir.empty())
        return tl::unexpected(
            fmt::format("{}the directory of the application's executable is unknown", prefix));
    auto ffmpeg = app_dir / "ffmpeg";
    if (::access(ffmpeg.c_str(), X_OK) != 0)
        return tl::unexpected(fmt::format("{}{} is not an executable file: {}", prefix,
                                          ffmpeg.string(), std::strerror(errno)));
    return ffmpeg;
}

tl::expected<FfmpegRun, FfmpegStartError> execute_ffmpeg(const std::filesystem::path& app_dir,
                                                         const std::vector<std::string>& args) {
    auto ffmpeg = locate_ffmpeg(app_dir);
    if (!ffmpeg)
        return tl::unexpected(
            FfmpegStartError{FfmpegStartError::Kind::NotFound, std::move(ffmpeg.error())});

    ProcessSpec spec;
    spec.argv.reserve(args.size() + 1);
    // The first argument is the program itself; the caller's arguments follow unchanged.
    spec.argv.push_back(ffmpeg->string());
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto finished = run_process(spec);
    if (!finished)
        return tl::unexpected(
            FfmpegStartError{FfmpegStartError::Kind::CannotStart, std::move(finished.error())});
    // A run that ended badly is still a value here, not an error: callers must look at succeeded()
    // or the text.
    return FfmpegRun{finished->exit_code, to_valid_utf8(finished->stderr_data)};
}

std::string ffmpeg_path_arg(const std::filesystem::path& path) {
    // "-x.wav" becomes "./-x.wav" and "../a.wav" becomes "./../a.wav", which names the same file;
    // absolute paths and those already starting with "./" stay as they are.
    if (path.is_absolute() || path.native().starts_with("./")) return path.native();
    return "./" + path.native();
}

tl::expected<void, std::string> run_ffmpeg(const std::filesystem::path& app_dir,
                                           const std::vector<std::string>& args) {
    const auto run = execute_ffmpeg(app_dir, args);
    if (!run) return tl::unexpected(run.error().describe("Failed to run ffmpeg: "));
    if (run->succeeded()) return {};
    return tl::unexpected(fmt::format("ffmpeg exit {}: {}", run->exit_rendering(),
                                      stderr_tail(run->stderr_text, TailOrder::NewestFirst)));
}

tl::expected<std::string, std::string> run_probe(const std::filesystem::path& app_dir,
                                                 const std::filesystem::path& file) {
    // The null output writes no file, so the run serves only for what ffmpeg prints about its
    // input.
    auto run = execute_ffmpeg(app_dir, {"-i", ffmpeg_path_arg(file), "-f", "null", "-"});
    if (!run) {
        if (run.error().kind == FfmpegStartError::Kind::NotFound)
            return tl::unexpected(run.error().message + ". Try reinstalling Taliro Vault.");
        return tl::unexpected("Failed to run ffmpeg probe: " + run.error().message);
    }
    // A member of a local object is not moved on return by itself; without the move this possibly
    // long text would be copied.
    return std::move(run->stderr_text);
}

}  // namespace taliro
