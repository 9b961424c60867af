#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

// The duration in seconds from ffmpeg's "  Duration: HH:MM:SS.ss," line in the header of the first
// input ("Input #0, …") of its diagnostic text; nothing when there is no such line, it is "N/A",
// or it is not three numbers. "Duration:" anywhere else, as in the file's own tags, is not the
// file's length.
std::optional<double> parse_header_duration(std::string_view text);

// The duration of any audio file in seconds, measured by ffmpeg. A file whose header carries no
// duration (typical of recorded WebM) is remuxed once into a temporary "_fixed" copy beside it,
// which is measured and deleted again.
tl::expected<double, std::string> probe_duration(const std::filesystem::path& app_dir,
                                                 const std::filesystem::path& file);

// Copies the file's streams into a new container beside it under a free "<stem>_fixed.<ext>"
// name, which rewrites the header. Answers the copy, which the caller deletes; a failed remux
// leaves no copy behind.
tl::expected<std::filesystem::path, std::string> remux_for_duration(
    const std::filesystem::path& app_dir, const std::filesystem::path& file);

// More chunks than this means the size limit is absurdly small for the file.
inline constexpr std::size_t kMaxChunkCount = 10'000;

// The most audio one upload holds, whatever its size: each upload has kUploadTimeLimit, and the
// local service recognises about seven minutes of audio a minute on two idle cores, fewer under
// load.
inline constexpr double kMaxChunkSeconds = 600;

// Bytes in one MB of an upload limit.
inline constexpr double kBytesPerMb = 1024.0 * 1024.0;

// How a file is cut: pieces of at most `chunk_seconds`, at least `count` of them.
struct ChunkPlan {
    double chunk_seconds = 0;
    std::size_t count = 0;
};

// The chunk length that fills 90 % of the limit (in MB of 1,048,576 bytes) at the file's
// average byte rate, but no more than kMaxChunkSeconds, and the number of such chunks that covers
// the duration.
tl::expected<ChunkPlan, std::string> plan_chunks(std::uintmax_t size_bytes, double duration_seconds,
                                                 double limit_mb);

// Seconds in fixed-point decimal with exactly three digits after the point: 597.1234 → "597.123".
std::string format_seconds(double seconds);

// Chunk files, chunk 1 first. The list owns its files: they are deleted when it is passed to
// AudioChunker::cleanup_chunks, or at the latest when it is destroyed.
class ChunkList {
  public:
    ChunkList() = default;
    ChunkList(ChunkList&& other) noexcept;
    ChunkList& operator=(ChunkList&& other) noexcept;
    ChunkList(const ChunkList&) = delete;
    ChunkList& operator=(const ChunkList&) = delete;
    ~ChunkList();

    const std::vector<std::filesystem::path>& paths() const { return m_paths; }
    // Where each chunk begins in the file it was cut from, in seconds, chunk 1 first.
    const std::vector<double>& start_seconds() const { return m_start_seconds; }
    std::size_t size() const { return m_paths.size(); }

  private:
    friend class AudioChunker;
    void delete_files();

    std::vector<std::filesystem::path> m_paths;
    std::vector<double> m_start_seconds;
};

// Cuts audio too large or too long for one upload into consecutive pieces, in its pauses where it
// has them, by stream copy with input seeking, so cutting all chunks costs about one read of the
// file.
class AudioChunker {
  public:
    // Measures the file (unless its `duration` is known) and cuts it into chunks of at most about
    // `limit_mb` and kMaxChunkSeconds each (see cut_points), beside the file under free
    // "<stem>_chunk_<k>.<ext>" names. A failure leaves no chunk behind.
    static tl::expected<ChunkList, std::string> split_by_size(
        const std::filesystem::path& app_dir, const std::filesystem::path& file, double limit_mb,
        std::optional<double> duration = std::nullopt);

    // Copies `length_seconds` of the input from `start_seconds` on into `chunk`.
    static tl::expected<void, std::string> cut_chunk(const std::filesystem::path& app_dir,
                                                     const std::filesystem::path& input,
                                                     const std::filesystem::path& chunk,
                                                     double start_seconds, double length_seconds);

    // Deletes every chunk file, ignoring files that are already gone or cannot be deleted.
    static void cleanup_chunks(ChunkList chunks);
};

}  // namespace taliro
