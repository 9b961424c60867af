#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace taliro::capture {

// A chunk of our own before the samples: when the first sample was recorded, as milliseconds since
// the Unix epoch in 64 bits, 0 while not yet known. Other readers skip chunks they do not know.
// Two captures of one meeting left by a killed process are aligned again from it.
inline constexpr std::string_view kStartChunkId = "strt";

// The most sample bytes a file can hold: its RIFF size (the header after its first 8 bytes plus
// the samples) must fit 32 bits. About 6 hours of 48 kHz stereo.
inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 52;

struct WavWriterOptions {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // Where the writer stops taking samples; lower than the format's limit only in tests.
    std::uint64_t max_data_bytes = kMaxWavDataBytes;
};

// Writes a RIFF/WAVE file of interleaved 16-bit PCM samples through its own buffer, at least once
// per second of audio. The header is written first with empty sizes and brought up to date after
// every write, so a recording whose process is killed keeps all but its last second.
class WavWriter {
  public:
    // Creates or truncates the file; the error is the operating system's text.
    static tl::expected<WavWriter, std::string> create(const std::filesystem::path& path,
                                                       const WavWriterOptions& options);

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&&) = delete;
    // Finalizes a file that was not finalized yet, ignoring any failure.
    ~WavWriter();

    // Appends one sample. Never allocates, so it may run on an audio thread. Fails once a write
    // to the disk has failed, and with file_too_large once the file is full: it then holds as
    // many whole frames as fit under its limit.
    std::error_code write_sample(std::int16_t sample);

    // Writes what is buffered now and brings the header up to date, so that the file on disk
    // holds every sample given so far; the error of the first failed write, if any.
    std::error_code sync();

    // Whether the file holds all the samples its limit allows.
    bool full() const;

    // How long the audio that reached the file lasts, in whole milliseconds.
    std::uint64_t written_ms() const;

    // Records when the first sample was taken, in the file's start chunk.
    std::error_code stamp_start(std::uint64_t started_at_epoch_ms);

    // Writes what is buffered, puts the sizes into the header and closes the file. The header
    // always describes the samples that reached the disk; a write failure met on the way is
    // reported here.
    tl::expected<void, std::string> finalize();

  private:
    WavWriter(int fd, const WavWriterOptions& options, std::size_t flush_at);
    void flush();
    // Puts the size of the data written so far into the header; false with errno on failure.
    bool write_sizes();

    int m_fd;
    std::uint16_t m_block_align;
    std::uint32_t m_sample_rate;
    std::uint64_t m_capacity;  // whole frames' bytes that fit under the limit
    std::size_t m_flush_at;    // buffered bytes that trigger a write
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_buffered = 0;
    std::uint64_t m_written = 0;  // data bytes that reached the file
    int m_write_errno = 0;        // the first failed write's error, kept for finalize()
};

// The first sample's time from a WAV file's start chunk; nullopt when the file cannot be read, is
// not a RIFF/WAVE file, or carries no such time.
std::optional<std::uint64_t> read_start_stamp(const std::filesystem::path& path);

// Where a 16-bit PCM WAV file keeps its samples and how many its header says it holds. A file
// being recorded has its header brought up to date every second, so this is what it holds on
// disk, whole frames or not.
struct WavLayout {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t data_offset = 0;  // bytes before the first sample
    std::uint64_t data_bytes = 0;   // as the data chunk's header says

    std::uint64_t frame_count() const { return data_bytes / (2u * channels); }
};

// nullopt when the file cannot be read or is not 16-bit integer PCM in RIFF/WAVE with a data
// chunk in its first 4 KiB.
std::optional<WavLayout> read_wav_layout(const std::filesystem::path& path);

}  // namespace taliro::capture
