#include "modules/transcription/pauses.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"

namespace taliro {
namespace {

// Quieter than this for at least this long counts as a pause: well below speech, well above the
// noise floor of an ordinary microphone, and longer than the gaps between words.
constexpr std::string_view kSilenceFilter = "silencedetect=noise=-35dB:d=0.3";
// How far before the longest cut a pause is looked for, as a share of a chunk and at most.
constexpr double kSearchShare = 0.25;
constexpr double kSearchSeconds = 30;

// The number after `label` on the line, as silencedetect prints it ("silence_end: 12.5 | …").
std::optional<double> number_after(std::string_view line, std::string_view label) {
    const auto at = line.find(label);
    if (at == line.npos) return std::nullopt;
    std::string_view rest = line.substr(at + label.size());
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<Pause> parse_silences(std::string_view text, double duration) {
    std::vector<Pause> pauses;
    std::optional<double> open;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (const auto start = number_after(line, "silence_start: ")) {
            open = *start;
        } else if (const auto stop = number_after(line, "silence_end: "); stop && open) {
            pauses.push_back({*open, *stop});
            open.reset();
        }
    }
    if (open) pauses.push_back({*open, duration});
    return pauses;
}

namespace {

// Decodes what `input_args` select and reads its pauses, in seconds from where the selection
// begins.
tl::expected<std::vector<Pause>, std::string> run_silence_detection(
    const std::filesystem::path& app_dir, std::vector<std::string> input_args, double duration) {
    input_args.insert(input_args.end(), {"-af", std::string(kSilenceFilter), "-f", "null", "-"});
    const auto run = execute_ffmpeg(app_dir, input_args);
    if (!run) return tl::unexpected(run.error().describe("Failed to run ffmpeg: "));
    if (!run->succeeded())
        return tl::unexpected(fmt::format("ffmpeg could not look for pauses (exit {}): {}",
                                          run->exit_rendering(),
                                          stderr_tail(run->stderr_text, TailOrder::NewestFirst)));
    return parse_silences(run->stderr_text, duration);
}

}  // namespace

tl::expected<std::vector<Pause>, std::string> find_pauses(const std::filesystem::path& app_dir,
                                                          const std::filesystem::path& file,
                                                          double duration) {
    return run_silence_detection(app_dir, {"-i", ffmpeg_path_arg(file)}, duration);
}

tl::expected<std::vector<Pause>, std::string> find_pauses_between(
    const std::filesystem::path& app_dir, const std::filesystem::path& file, double start,
    double length) {
    // The seek comes before "-i", so only the stretch is decoded; its times then begin at 0.
    auto pauses = run_silence_detection(
        app_dir,
        {"-ss", format_seconds(start), "-t", format_seconds(length), "-i", ffmpeg_path_arg(file)},
        length);
    if (!pauses) return pauses;
    for (auto& pause : *pauses) {
        pause.start += start;
        pause.end += start;
    }
    return pauses;
}

std::vector<double> cut_points(double duration, double max_chunk_seconds,
                               std::span<const Pause> pauses) {
    const double search = std::min(kSearchSeconds, max_chunk_seconds * kSearchShare);
    std::vector<double> starts = {0};
    while (duration - starts.back() > max_chunk_seconds) {
        const double longest = starts.back() + max_chunk_seconds;
        std::optional<double> cut;
        for (const auto& pause : pauses) {
            if (pause.end <= longest - search || pause.start >= longest) continue;
            // The part of the pause inside the search stretch holds the cut, as near its middle
            // as that stretch allows.
            const double inside =
                std::clamp((pause.start + pause.end) / 2, longest - search, longest);
            cut = std::max(cut.value_or(inside), inside);
        }
        starts.push_back(cut.value_or(longest));
    }
    return starts;
}

}  // namespace taliro
