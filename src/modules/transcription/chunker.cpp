/*
 * Cuts a long or large audio file into chunk files with ffmpeg. The size and the duration, given
 * or read from ffmpeg's header text, yield a greatest chunk length; cut_points turns that and the
 * pauses found into start times, and each stretch is copied into a file of its own. A file without
 * a readable duration is first remuxed into a temporary copy that is measured instead. The
 * ChunkList owns each file from the moment its name is claimed, so an error return on the way
 * deletes what was made.
 */
#include "modules/transcription/chunker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "base/white_space.hpp"
#include "modules/recordings/recording_names.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "modules/transcription/pauses.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"

namespace taliro {
namespace {

// Head-room below the limit, because the byte rate of compressed audio varies along a file.
constexpr double kLimitFill = 0.9;

// A whole decimal number, fractional digits allowed; "inf" and "nan" are not durations.
std::optional<double> parse_decimal(std::string_view text) {
    // One sign at most: "+-1" is not a number.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    // from_chars takes a leading minus but no plus, which is why the plus is removed above.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, as in "12x", so the end must be
    // checked as well as the error.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// What follows "  Duration:" on ffmpeg's own line in the header of the first input. The file's
// tags are printed before that line, indented further, and text of any kind (a title, a comment)
// can look like it; the block ends at the first line that is not indented.
std::optional<std::string_view> input_duration_field(std::string_view text) {
    constexpr std::string_view header = "Input #0";
    constexpr std::string_view label = "  Duration:";
    bool in_header = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (!in_header) {
            // Everything before this header is passed over, so a similar label there is not taken
            // for the file's duration.
            in_header = line.starts_with(header);
        } else if (line.starts_with(label)) {
            return line.substr(label.size());
        } else if (!line.starts_with(' ')) {
            // An empty line is not indented either, so it ends the block too.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_header_duration(std::string_view text) {
    const auto line = input_duration_field(text);
    if (!line) return std::nullopt;
    // For " 00:09:57.12, start: 0.000000" this leaves "00:09:57.12"; without a comma the whole
    // rest of the line is taken.
    std::string_view field = trim_white_space(line->substr(0, line->find(',')));
    if (to_lower_ascii(field) == "n/a") return std::nullopt;

    const auto first_colon = field.find(':');
    // If there is no first colon, npos + 1 wraps to 0 and this search finds nothing either; the
    // check below then rejects the field.
    const auto second_colon = field.find(':', first_colon + 1);
    if (first_colon == field.npos || second_colon == field.npos ||
        field.find(':', second_colon + 1) != field.npos)
        return std::nullopt;
    const auto hours = parse_decimal(trim_white_space(field.substr(0, first_colon)));
    const auto minutes =
        parse_decimal(field.substr(first_colon + 1, second_colon - first_colon - 1));
    const auto seconds = parse_decimal(field.substr(second_colon + 1));
    if (!hours || !minutes || !seconds) return std::nullopt;
    // "00:09:57.12" gives 0 * 3600 + 9 * 60 + 57.12 = 597.12 seconds.
    return *hours * 3600 + *minutes * 60 + *seconds;
}

tl::expected<double, std::string> probe_duration(const std::filesystem::path& app_dir,
                                                 const std::filesystem::path& file) {
    // The probe succeeds even when ffmpeg exits with an error, so an unreadable file shows up only
    // as a missing duration and goes on to the remux.
    TALIRO_TRY(const auto text, run_probe(app_dir, file));
    if (const auto duration = parse_header_duration(text)) return *duration;

    TALIRO_TRY(const auto fixed, remux_for_duration(app_dir, file));
    // The result is kept instead of returned on failure at once, because the copy must be deleted
    // on either outcome.
    const auto fixed_text = run_probe(app_dir, fixed);
    (void)remove_file(fixed);
    if (!fixed_text) return tl::unexpected(fixed_text.error());
    if (const auto duration = parse_header_duration(*fixed_text)) return *duration;
    return tl::unexpected(
        std::string("ffmpeg could not determine duration even after remux — file may be corrupt"));
}

tl::expected<std::filesystem::path, std::string> remux_for_duration(
    const std::filesystem::path& app_dir, const std::filesystem::path& file) {
    const auto dir = working_dir_of(file);
    const std::string stem = file_stem(file).value_or("audio");
    const std::string suffix = "_fixed." + file_extension(file).value_or("webm");
    if (auto invalid = non_utf8_path_message("Invalid remux output path ", dir / (stem + suffix)))
        return tl::unexpected(std::move(*invalid));

    // The name is claimed only after the path has passed the check above, so a rejected path
    // leaves nothing to remove.
    TALIRO_TRY(auto target, claim_working_file(dir, stem, suffix));
    const auto run = execute_ffmpeg(
        app_dir, {"-i", ffmpeg_path_arg(file), "-c", "copy", "-y", ffmpeg_path_arg(target)});
    if (run && run->succeeded()) return target;

    (void)remove_file(target);
    // Two different failures: ffmpeg never ran, or it ran and ended without exit code 0.
    if (!run) return tl::unexpected(run.error().describe("Failed to run ffmpeg remux: "));
    return tl::unexpected(fmt::format("ffmpeg remux failed (exit {}): {}", run->exit_rendering(),
                                      stderr_tail(run->stderr_text, TailOrder::NewestFirst)));
}

tl::expected<ChunkPlan, std::string> plan_chunks(std::uintmax_t size_bytes, double duration_seconds,
                                                 double limit_mb) {
    // Written as a negation so that NaN, which compares false with everything, is refused along
    // with zero and negative values.
    if (!(duration_seconds > 0))
        return tl::unexpected(std::string("Input file reports zero duration"));
    // Duration times limit over size is the time that fills the limit at the average byte rate. A
    // 50 MB file of 1000 seconds with a limit of 25 MB gives 1000 * 25 * 0.9 / 50 = 450 seconds,
    // hence 3 chunks.
    double chunk_seconds =
        duration_seconds * (limit_mb * kBytesPerMb) * kLimitFill / static_cast<double>(size_bytes);
    // A zero, negative or NaN limit ends here.
    if (!(chunk_seconds > 0))
        return tl::unexpected(std::string("Computed chunk duration is non-positive"));
    // A limit beyond any real file size overflows to infinity; the time cap holds then too.
    chunk_seconds = std::min(chunk_seconds, kMaxChunkSeconds);

    const double count = std::ceil(duration_seconds / chunk_seconds);
    // Compared while still a double: converting a value that std::size_t cannot hold, such as
    // infinity, would be undefined.
    if (count > static_cast<double>(kMaxChunkCount))
        return tl::unexpected(fmt::format(
            "The size limit of {} MB is too small for this {}-byte file: it would need {:.0f} "
            "chunks, more than the {} allowed",
            limit_mb, size_bytes, count, kMaxChunkCount));
    return ChunkPlan{chunk_seconds, std::max<std::size_t>(1, static_cast<std::size_t>(count))};
}

std::string format_seconds(double seconds) {
    return fmt::format("{:.3f}", seconds);
}

ChunkList::ChunkList(ChunkList&& other) noexcept
    : m_paths(std::move(other.m_paths)), m_start_seconds(std::move(other.m_start_seconds)) {
    // Two lists must never name the same files, or the first one destroyed would delete files the
    // other still owns.
    other.m_paths.clear();
    other.m_start_seconds.clear();
}

ChunkList& ChunkList::operator=(ChunkList&& other) noexcept {
    // Without this check, assigning a list to itself would delete its own files.
    if (this != &other) {
        // The files held so far lose their owner with this assignment, so they are deleted before
        // the new paths replace them.
        delete_files();
        m_paths = std::move(other.m_paths);
        m_start_seconds = std::move(other.m_start_seconds);
        other.m_paths.clear();
        other.m_start_seconds.clear();
    }
    return *this;
}

ChunkList::~ChunkList() {
    delete_files();
}

// Emptying the lists makes a second call do nothing, which matters because the destructor runs
// after cleanup_chunks has already called this.
void ChunkList::delete_files() {
    for (const auto& path : m_paths) (void)remove_file(path);
    m_paths.clear();
    m_start_seconds.clear();
}

tl::expected<ChunkList, std::string> AudioChunker::split_by_size(
    const std::filesystem::path& app_dir, const std::filesystem::path& file, double limit_mb,
    std::optional<double> duration) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return tl::unexpected("Failed to read file metadata: " + ec.message());
    // The byte rate is the divisor in plan_chunks, so an empty file has to be refused before
    // planning.
    if (size == 0) return tl::unexpected(std::string("Input file is empty"));

    if (!duration) {
        TALIRO_TRY(duration, probe_duration(app_dir, file));
    }
    TALIRO_TRY(const auto plan, plan_chunks(size, *duration, limit_mb));
    std::vector<Pause> pauses;
    // Pauses matter only where there is something to cut, so a file that fits one chunk is spared
    // the search.
    if (plan.count > 1) {
        TALIRO_TRY(pauses, find_pauses(app_dir, file, *duration));
    }
    // From here on the number of chunks is the number of start times; plan.count served only to
    // decide on the search for pauses.
    const auto starts = cut_points(*duration, plan.chunk_seconds, pauses);

    const auto dir = working_dir_of(file);
    const std::string stem = file_stem(file).value_or("audio");
    const std::string extension = file_extension(file).value_or("wav");
    const std::size_t count = starts.size();
    ChunkList chunks;
    for (std::size_t k = 1; k <= count; ++k) {
        const auto failed = [&](std::string_view message) {
            return tl::unexpected(
                fmt::format("ffmpeg failed to create chunk {}/{}: {}", k, count, message));
        };
        auto chunk = claim_working_file(dir, stem, fmt::format("_chunk_{}.{}", k, extension));
        if (!chunk) return failed(chunk.error());
        // Recorded before ffmpeg runs, so that a failed cut leaves the list owning this file too,
        // and its destructor removes it with the earlier ones.
        chunks.m_paths.push_back(*chunk);
        // Each chunk ends where the next begins. Starts of 0, 290 and 585 with a chunk length of
        // 300 give lengths of 290, 295 and 300.
        const double start = starts[k - 1];
        chunks.m_start_seconds.push_back(start);
        // The last chunk asks for a whole chunk's length; ffmpeg stops at the end of the input.
        const double length = k < count ? starts[k] - start : plan.chunk_seconds;
        auto cut = cut_chunk(app_dir, file, *chunk, start, length);
        if (!cut) return failed(cut.error());
    }
    // Returning moves the list, and with it the duty to delete the files, to the caller.
    return chunks;
}

tl::expected<void, std::string> AudioChunker::cut_chunk(const std::filesystem::path& app_dir,
                                                        const std::filesystem::path& input,
                                                        const std::filesystem::path& chunk,
                                                        double start_seconds,
                                                        double length_seconds) {
    if (auto invalid = non_utf8_path_message("Invalid output path ", chunk))
        return tl::unexpected(std::move(*invalid));
    // The seek comes before "-i", so ffmpeg seeks in the input instead of decoding up to it.
    const auto run = execute_ffmpeg(
        app_dir, {"-ss", format_seconds(start_seconds), "-t", format_seconds(length_seconds), "-i",
                  ffmpeg_path_arg(input), "-c", "copy", "-y", ffmpeg_path_arg(chunk)});
    // The chunk file is not removed here on failure; split_by_size does that through its list, and
    // any other caller has to see to it.
    if (!run) return tl::unexpected(run.error().describe("Failed to run ffmpeg: "));
    if (run->succeeded()) return {};
    return tl::unexpected(fmt::format("exit status {}: {}", run->exit_rendering(),
                                      stderr_tail(run->stderr_text, TailOrder::OldestFirst)));
}

// Taken by value, and the list cannot be copied, so a caller has to move its list in and is left
// without the files.
void AudioChunker::cleanup_chunks(ChunkList chunks) {
    chunks.delete_files();
}

}  // namespace taliro
