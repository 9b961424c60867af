#include "modules/capture/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace taliro::capture {
namespace {

// RIFF and WAVE (12 bytes), the fmt chunk (24), the start chunk (16) and the data chunk's head (8).
constexpr std::size_t kStartStampOffset = 44;
constexpr std::size_t kDataSizeOffset = 56;
constexpr std::size_t kHeaderSize = 60;
constexpr std::size_t kBufferSize = 64 * 1024;
static_assert(kMaxWavDataBytes == 0xFFFFFFFFull - (kHeaderSize - 8));

void put_le16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
    put_le16(at, static_cast<std::uint16_t>(value));
    put_le16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::array<std::uint8_t, kHeaderSize> header(std::uint16_t channels, std::uint32_t sample_rate) {
    std::array<std::uint8_t, kHeaderSize> bytes{};
    const auto block_align = static_cast<std::uint16_t>(channels * 2);
    std::memcpy(&bytes[0], "RIFF", 4);
    put_le32(&bytes[4], kHeaderSize - 8);
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    put_le32(&bytes[16], 16);  // size of the fmt chunk
    put_le16(&bytes[20], 1);   // integer PCM
    put_le16(&bytes[22], channels);
    put_le32(&bytes[24], sample_rate);
    put_le32(&bytes[28], sample_rate * block_align);
    put_le16(&bytes[32], block_align);
    put_le16(&bytes[34], 16);
    std::memcpy(&bytes[36], kStartChunkId.data(), 4);
    put_le32(&bytes[40], 8);  // its milliseconds stay 0 until the first sample is dated
    std::memcpy(&bytes[52], "data", 4);
    put_le32(&bytes[kDataSizeOffset], 0);
    return bytes;
}

// Writes all of `size` bytes at the file's position and returns how many made it; when that is
// fewer, errno tells why.
std::size_t write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool write_le32_at(int fd, std::uint32_t value, off_t offset) {
    std::uint8_t bytes[4];
    put_le32(bytes, value);
    return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

std::uint64_t get_le(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | at[i];
    return value;
}

// How many data bytes are buffered before a write: one second of audio, at most the buffer, so
// that a recording cut off by a crash loses no more than that.
std::size_t flush_threshold(std::uint16_t block_align, std::uint32_t sample_rate) {
    const std::uint64_t one_second = std::uint64_t{block_align} * sample_rate;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(one_second, kBufferSize - kBufferSize % block_align));
}

// The bytes of as many whole frames as fit under `limit` and in the format.
std::uint64_t capacity_of(std::uint64_t limit, std::uint16_t block_align) {
    const std::uint64_t bytes = std::min(limit, kMaxWavDataBytes);
    return bytes - bytes % block_align;
}

}  // namespace

tl::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path,
                                                       const WavWriterOptions& options) {
    const std::uint16_t channels = options.channels;
    const std::uint32_t sample_rate = options.sample_rate;
    if (channels == 0 || channels > 0x7FFF || sample_rate == 0)
        return tl::unexpected(std::string("the audio format has no channels or no sample rate"));
    // What was said or played in a meeting is for the user's eyes only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
    const auto block_align = static_cast<std::uint16_t>(channels * 2);
    WavWriter writer(fd, options, flush_threshold(block_align, sample_rate));
    const auto bytes = header(channels, sample_rate);
    if (write_all(fd, bytes.data(), bytes.size()) != bytes.size())
        return tl::unexpected(std::string(std::strerror(errno)));
    return writer;
}

std::error_code WavWriter::stamp_start(std::uint64_t started_at_epoch_ms) {
    std::uint8_t bytes[8];
    put_le32(bytes, static_cast<std::uint32_t>(started_at_epoch_ms));
    put_le32(bytes + 4, static_cast<std::uint32_t>(started_at_epoch_ms >> 32));
    if (::pwrite(m_fd, bytes, sizeof bytes, kStartStampOffset) !=
        static_cast<ssize_t>(sizeof bytes))
        return {errno, std::generic_category()};
    return {};
}

WavWriter::WavWriter(int fd, const WavWriterOptions& options, std::size_t flush_at)
    : m_fd(fd),
      m_block_align(static_cast<std::uint16_t>(options.channels * 2)),
      m_sample_rate(options.sample_rate),
      m_capacity(capacity_of(options.max_data_bytes, m_block_align)),
      m_flush_at(flush_at),
      m_buffer(new std::uint8_t[kBufferSize]) {}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : m_fd(other.m_fd),
      m_block_align(other.m_block_align),
      m_sample_rate(other.m_sample_rate),
      m_capacity(other.m_capacity),
      m_flush_at(other.m_flush_at),
      m_buffer(std::move(other.m_buffer)),
      m_buffered(other.m_buffered),
      m_written(other.m_written),
      m_write_errno(other.m_write_errno) {
    other.m_fd = -1;
}

WavWriter::~WavWriter() {
    if (m_fd >= 0) (void)finalize();
}

std::error_code WavWriter::write_sample(std::int16_t sample) {
    if (m_write_errno != 0) return {m_write_errno, std::generic_category()};
    if (full()) return std::make_error_code(std::errc::file_too_large);
    put_le16(&m_buffer[m_buffered], static_cast<std::uint16_t>(sample));
    m_buffered += 2;
    if (m_buffered >= m_flush_at) flush();
    return {};
}

std::error_code WavWriter::sync() {
    if (m_write_errno == 0) flush();
    return {m_write_errno, std::generic_category()};
}

bool WavWriter::full() const {
    return m_written + m_buffered + 2 > m_capacity;
}

std::uint64_t WavWriter::written_ms() const {
    return m_written / m_block_align * 1000 / m_sample_rate;
}

void WavWriter::flush() {
    const std::size_t done = write_all(m_fd, m_buffer.get(), m_buffered);
    if (done != m_buffered) m_write_errno = errno;
    m_written += done;
    m_buffered = 0;
    // The header follows every write, so a file left by a killed process is readable as far as
    // it reached the disk.
    if (!write_sizes() && m_write_errno == 0) m_write_errno = errno;
}

bool WavWriter::write_sizes() {
    // A write cut short can end inside a frame; the header counts whole frames only.
    const auto data_bytes = static_cast<std::uint32_t>(m_written - m_written % m_block_align);
    return write_le32_at(m_fd, static_cast<std::uint32_t>(kHeaderSize - 8) + data_bytes, 4) &&
           write_le32_at(m_fd, data_bytes, kDataSizeOffset);
}

tl::expected<void, std::string> WavWriter::finalize() {
    if (m_fd < 0) return tl::unexpected(std::string(std::strerror(EBADF)));
    if (m_write_errno == 0) flush();
    int error = m_write_errno;
    if (!write_sizes()) error = error != 0 ? error : errno;
    if (::close(m_fd) != 0) error = error != 0 ? error : errno;
    m_fd = -1;
    if (error != 0) return tl::unexpected(std::string(std::strerror(error)));
    return {};
}

namespace {

// A file's chunks before its samples, as read from its first bytes.
struct WavHead {
    std::array<std::uint8_t, 4096> bytes{};  // a foreign writer's header may be longer than ours
    std::size_t size = 0;
};

std::optional<WavHead> read_head(const std::filesystem::path& path) {
    WavHead head;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const ssize_t got = ::pread(fd, head.bytes.data(), head.bytes.size(), 0);
    ::close(fd);
    if (got < 12 || std::memcmp(head.bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    head.size = static_cast<std::size_t>(got);
    return head;
}

// Calls `visit(id, body offset, body size)` for each chunk in the head until it answers true or
// the data chunk has been visited.
template <typename Visit>
void walk_chunks(const WavHead& head, Visit visit) {
    for (std::size_t at = 12; at + 8 <= head.size;) {
        const auto chunk_size = get_le(head.bytes.data() + at + 4, 4);
        const std::string_view id(reinterpret_cast<const char*>(head.bytes.data() + at), 4);
        if (visit(id, at + 8, chunk_size) || id == "data") return;
        // Chunks are padded to an even length.
        at += 8 + chunk_size + chunk_size % 2;
    }
}

}  // namespace

std::optional<std::uint64_t> read_start_stamp(const std::filesystem::path& path) {
    const auto head = read_head(path);
    if (!head) return std::nullopt;
    std::optional<std::uint64_t> stamp;
    walk_chunks(*head, [&](std::string_view id, std::size_t body, std::uint64_t size) {
        if (id != kStartChunkId) return false;
        if (size >= 8 && body + 8 <= head->size) {
            const auto value = get_le(head->bytes.data() + body, 8);
            if (value != 0) stamp = value;
        }
        return true;
    });
    return stamp;
}

std::optional<WavLayout> read_wav_layout(const std::filesystem::path& path) {
    const auto head = read_head(path);
    if (!head) return std::nullopt;
    WavLayout layout;
    bool pcm16 = false;
    bool has_data = false;
    walk_chunks(*head, [&](std::string_view id, std::size_t body, std::uint64_t size) {
        const std::uint8_t* at = head->bytes.data() + body;
        if (id == "fmt " && size >= 16 && body + 16 <= head->size) {
            layout.channels = static_cast<std::uint16_t>(get_le(at + 2, 2));
            layout.sample_rate = static_cast<std::uint32_t>(get_le(at + 4, 4));
            pcm16 = get_le(at, 2) == 1 && get_le(at + 14, 2) == 16;
        } else if (id == "data") {
            layout.data_offset = body;
            layout.data_bytes = size;
            has_data = true;
        }
        return false;
    });
    if (!pcm16 || !has_data || layout.channels == 0 || layout.sample_rate == 0) return std::nullopt;
    return layout;
}

}  // namespace taliro::capture
