/*
 * Keeps a table of WAV files being written, keyed by path text, and feeds numbered pieces of
 * samples into them. A recording is entered by start, fed by append and taken out by finish, which
 * closes its file. Two locks divide the work: one for looking up the table, and one in each entry
 * that is held through the checks and disk writes, so a slow write to one recording does not hold
 * up pieces for another.
 */
#include "modules/capture/streamed_recordings.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "modules/capture/wav_writer.hpp"

namespace taliro::capture {

struct StreamedRecordings::Open {
    explicit Open(WavWriter file, std::uint32_t rate)
        : writer(std::move(file)), sample_rate(rate) {}

    std::mutex mutex;                 // one piece at a time
    std::optional<WavWriter> writer;  // none once finished
    std::uint32_t sample_rate;
    std::uint64_t next_sequence = 0;
};

namespace {

std::string not_open(std::string_view path) {
    return fmt::format("No streamed recording is open at {}", path);
}

}  // namespace

tl::expected<StreamedStart, std::string> StreamedRecordings::start(
    const std::filesystem::path& path, std::uint32_t sample_rate,
    std::uint64_t started_at_epoch_ms) {
    TALIRO_TRY(auto writer, WavWriter::create(path, {.channels = 1, .sample_rate = sample_rate}));
    // Returning here destroys the writer, which closes the file; the file itself stays on disk.
    if (const auto stamped = writer.stamp_start(started_at_epoch_ms))
        return tl::unexpected(stamped.message());
    auto open = std::make_shared<Open>(std::move(writer), sample_rate);
    std::lock_guard lock(m_mutex);
    // The key is the path's exact text, so later calls must spell it the same way: "./a.wav" does
    // not find "a.wav".
    m_open.insert_or_assign(path.native(), std::move(open));
    return StreamedStart{.path = path, .started_at_epoch_ms = started_at_epoch_ms};
}

tl::expected<void, PieceError> StreamedRecordings::append(std::string_view path,
                                                          std::uint64_t sequence,
                                                          std::span<const std::uint8_t> pcm) {
    // A shared copy keeps the entry alive if finish erases it from the map meanwhile.
    std::shared_ptr<Open> open;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_open.find(path); found != m_open.end()) open = found->second;
    }
    if (!open) return tl::unexpected(PieceError{PieceRefusal::NotOpen, not_open(path)});
    std::lock_guard lock(open->mutex);
    // Finished by a call that took it out of the map after this one found it.
    if (!open->writer) return tl::unexpected(PieceError{PieceRefusal::NotOpen, not_open(path)});
    // A piece sent twice is refused too: once piece 3 is in, 4 is expected.
    if (sequence != open->next_sequence)
        return tl::unexpected(PieceError{
            PieceRefusal::OutOfOrder,
            fmt::format("Piece {} of the streamed recording arrived out of order: piece {} was "
                        "expected",
                        sequence, open->next_sequence)});
    if (pcm.size() % 2 != 0)
        return tl::unexpected(PieceError{
            PieceRefusal::OddLength,
            fmt::format("A piece of 16-bit samples cannot hold an odd number of bytes ({})",
                        pcm.size())});
    // Two bytes per mono sample: at 48000 Hz the limit is 960000 bytes. The 64-bit product cannot
    // overflow for any 32-bit rate.
    const std::uint64_t max_bytes = std::uint64_t{kMaxPieceSeconds} * open->sample_rate * 2;
    if (pcm.size() > max_bytes)
        return tl::unexpected(PieceError{
            PieceRefusal::TooLarge,
            fmt::format("A piece may hold at most {} seconds of audio ({} bytes); this one holds "
                        "{} bytes",
                        kMaxPieceSeconds, max_bytes, pcm.size())});

    std::error_code written;
    // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes -1.
    for (std::size_t i = 0; i + 1 < pcm.size() && !written; i += 2)
        written = open->writer->write_sample(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[i] | (pcm[i + 1] << 8))));
    // Without this, up to a second of accepted audio could remain only in the writer's buffer.
    if (!written) written = open->writer->sync();
    if (written)
        return tl::unexpected(
            PieceError{PieceRefusal::WriteFailed,
                       fmt::format("Could not write to the recording: {}", written.message())});
    ++open->next_sequence;
    return {};
}

tl::expected<StreamedEnd, std::string> StreamedRecordings::finish(std::string_view path) {
    std::shared_ptr<Open> open;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(path);
        if (found == m_open.end()) return tl::unexpected(not_open(path));
        open = std::move(found->second);
        m_open.erase(found);
    }
    // Waits for a piece still being written.
    std::lock_guard lock(open->mutex);
    // A failure here was already reported by the piece that met it; the header describes what
    // reached the disk either way, so the file is the recording.
    (void)open->writer->finalize();
    // Read after finalize, whose last flush can still add to the count, and before the writer is
    // gone.
    const std::uint64_t duration_ms = open->writer->written_ms();
    open->writer.reset();
    return StreamedEnd{.path = std::filesystem::path(path), .duration_ms = duration_ms};
}

}  // namespace taliro::capture
