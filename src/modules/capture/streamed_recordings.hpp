#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro::capture {

// The sample rates the page may stream at.
inline constexpr std::uint32_t kMinStreamedSampleRate = 8000;
inline constexpr std::uint32_t kMaxStreamedSampleRate = 192000;
// The most audio one piece may carry; the page sends about a second at a time.
inline constexpr std::uint32_t kMaxPieceSeconds = 10;

// Why a piece was not appended. Every kind but WriteFailed is refused before the file is touched.
enum class PieceRefusal : std::uint8_t { NotOpen, OutOfOrder, OddLength, TooLarge, WriteFailed };

struct PieceError {
    PieceRefusal refusal;
    std::string message;
};

struct StreamedStart {
    std::filesystem::path path;
    std::uint64_t started_at_epoch_ms = 0;
};

struct StreamedEnd {
    std::filesystem::path path;
    std::uint64_t duration_ms = 0;
};

// Mono 16-bit recordings whose samples arrive in numbered pieces from elsewhere (the page's own
// recorder), each appended to a WAV file whose header is brought up to date at once: a process
// killed between pieces leaves a complete file. Safe to call from several threads; the pieces of
// one recording are written one at a time.
class StreamedRecordings {
  public:
    // Creates `path` as an empty WAV file dated `started_at_epoch_ms` and opens it for pieces.
    tl::expected<StreamedStart, std::string> start(const std::filesystem::path& path,
                                                   std::uint32_t sample_rate,
                                                   std::uint64_t started_at_epoch_ms);

    // Appends piece `sequence` (0 for the first) of little-endian 16-bit samples.
    tl::expected<void, PieceError> append(std::string_view path, std::uint64_t sequence,
                                          std::span<const std::uint8_t> pcm);

    // Closes the file, which stays where it is; the error names a path that is not open.
    tl::expected<StreamedEnd, std::string> finish(std::string_view path);

  private:
    struct Open;
    std::mutex m_mutex;  // guards the map only, never held while a file is written
    std::map<std::string, std::shared_ptr<Open>, std::less<>> m_open;
};

}  // namespace taliro::capture
