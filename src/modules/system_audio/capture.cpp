/*
 * Records what the default output device plays into a WAV file, on a thread of its own that owns
 * the stream and the writer for the whole capture. ActiveCapture talks to that thread through
 * three one-shot channels: ready reports the start time or the failure, stop ends the recording,
 * and stats brings back the totals once the file is finalized. The stream's callbacks and the
 * capture thread share one SharedWriter under its mutex, and an empty writer in it means that
 * samples are to be dropped.
 */
#include "modules/system_audio/capture.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/system_audio/sample_conversion.hpp"
#include "platform/file_io.hpp"

namespace taliro::system_audio {
namespace {

// Shared body of the two typed entry points. The lock is held for the whole buffer, so close_file
// sees it either entirely counted or not at all.
template <typename Sample>
void write_buffer(SharedWriter& shared, std::span<const Sample> samples) {
    std::lock_guard lock(shared.mutex);
    // A buffer that arrives once the writer has been taken out is ignored and leaves the totals
    // alone.
    if (!shared.writer) return;
    float local_peak = 0.0f;
    for (const Sample sample : samples) {
        // Written this way round, a NaN magnitude never replaces the peak.
        if (magnitude(sample) > local_peak) local_peak = magnitude(sample);
        (void)shared.writer->write_sample(to_i16(sample));
    }
    // Counts single values, not frames: a span of 960 adds 960 whatever the channel count.
    shared.sample_count += samples.size();
    if (local_peak > shared.peak) shared.peak = local_peak;
}

std::uint64_t now_epoch_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time,
    // so it becomes 0.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void report_stream_error(std::string_view error) {
    write_diagnostic_line(fmt::format("[taliro-companion] system-audio stream error: {}", error));
}

// Float samples are taken as they come; every other format as 16-bit integers, the file's own,
// which the device either delivers or converts to.
DataCallback data_callback_for(SampleFormat format, SharedWriter& shared) {
    // The callbacks hold `shared` by reference, so it must outlive the stream they are handed to.
    if (format == SampleFormat::F32)
        return F32DataCallback(
            [&shared](std::span<const float> samples) { write_f32_buffer(shared, samples); });
    return I16DataCallback(
        [&shared](std::span<const std::int16_t> samples) { write_i16_buffer(shared, samples); });
}

// Steps from the device to a playing stream. On failure a file created on the way is still open
// in `shared`, for the caller to discard.
tl::expected<std::unique_ptr<LoopbackStream>, std::string> start_recording(
    const std::filesystem::path& path, AudioHost& host, SharedWriter& shared) {
    auto device = host.default_output_device();
    if (!device) return tl::unexpected(std::string("No default audio output device found."));
    const auto format = (*device)->default_output_format();
    if (!format)
        return tl::unexpected("Could not read the output device's audio format: " + format.error());

    // The file takes the device's own channel count and rate, the same two values the stream is
    // opened with below; if they differed, the header would misdescribe the samples.
    auto writer = WavWriter::create(path, format->channels, format->sample_rate);
    if (!writer) return tl::unexpected("Could not create system-audio WAV: " + writer.error());
    {
        // The writer has to be in place before the stream plays, since write_buffer drops whatever
        // comes while it is empty.
        std::lock_guard lock(shared.mutex);
        shared.writer.emplace(std::move(*writer));
    }

    // A device in some third format passes only if it converts, because data_callback_for then
    // asks it for 16-bit samples.
    const bool delivered = format->sample_format == SampleFormat::F32 ||
                           format->sample_format == SampleFormat::I16 ||
                           (*device)->converts_sample_formats();
    if (!delivered)
        return tl::unexpected(fmt::format("Unsupported system-audio sample format: {}",
                                          sample_format_name(format->sample_format)));
    auto stream = (*device)->open_loopback_stream(
        {.channels = format->channels, .sample_rate = format->sample_rate},
        data_callback_for(format->sample_format, shared), report_stream_error);
    if (!stream)
        return tl::unexpected(fmt::format("Could not open system-audio capture: {}. {}",
                                          stream.error(), loopback_open_advice()));
    // On failure the local stream is destroyed as this returns, before the caller discards the
    // file.
    if (auto played = (*stream)->play(); !played)
        return tl::unexpected("Could not start system-audio stream: " + played.error());
    return std::move(*stream);
}

// Closes the file without finishing it; tells whether there was one.
bool discard_file(SharedWriter& shared) {
    // The answer decides whether the caller deletes the path. When WavWriter::create itself failed
    // there is no writer, and whatever lies at the path is left alone.
    std::lock_guard lock(shared.mutex);
    const bool had_file = shared.writer.has_value();
    shared.writer.reset();
    return had_file;
}

// Moves the writer out under the lock and finalizes it after release, so a callback never waits on
// that file work. The totals are copied under the same lock, so they belong to the samples written
// before the writer left.
StatsMessage close_file(SharedWriter& shared) {
    std::optional<WavWriter> writer;
    CaptureStats stats;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.writer) {
            writer.emplace(std::move(*shared.writer));
            shared.writer.reset();
        }
        stats = {.sample_count = shared.sample_count, .peak = shared.peak};
    }
    if (!writer) return tl::unexpected(std::string("System-audio writer was already closed."));
    if (auto finalized = writer->finalize(); !finalized)
        return tl::unexpected("Could not finalize system-audio WAV: " + finalized.error());
    return stats;
}

}  // namespace

void write_f32_buffer(SharedWriter& shared, std::span<const float> samples) {
    write_buffer(shared, samples);
}

void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples) {
    write_buffer(shared, samples);
}

// Body of the capture thread. Both outcomes send on ready first and on stats last; between them a
// started capture does nothing but wait for stop, as the samples arrive through the stream's
// callback.
void capture_thread(std::filesystem::path path, std::shared_ptr<AudioHost> host,
                    OneShotSender<ReadyMessage> ready, OneShotReceiver<std::monostate> stop,
                    OneShotSender<StatsMessage> stats) {
    SharedWriter shared;
    // Declared after `shared`, so that on every path the stream closes before the writer goes.
    auto stream = start_recording(path, *host, shared);
    if (!stream) {
        // A capture that never started leaves no file behind.
        if (discard_file(shared)) (void)remove_file(path);
        // The same error goes to both channels, so neither receiver is left without a message.
        ready.send(tl::unexpected(stream.error()));
        stats.send(tl::unexpected(stream.error()));
        return;
    }
    ready.send(now_epoch_ms());
    (void)stop.receive();
    // Destroying the stream comes before closing the file, so that audio is not still being
    // delivered while the totals are taken.
    stream->reset();
    stats.send(close_file(shared));
}

// Creates the channels, launches the thread and waits for its ready message, so an ActiveCapture
// exists only once the stream is playing.
tl::expected<ActiveCapture, std::string> ActiveCapture::start(std::filesystem::path path,
                                                              std::shared_ptr<AudioHost> host,
                                                              CaptureTimeouts timeouts) {
    auto [ready_sender, ready_receiver] = one_shot_channel<ReadyMessage>();
    auto [stop_sender, stop_receiver] = one_shot_channel<std::monostate>();
    auto [stats_sender, stats_receiver] = one_shot_channel<StatsMessage>();
    try {
        // The thread is detached so that a device call that hangs cannot hold up the caller beyond
        // its timeouts. It therefore owns all it uses; the path is copied, not moved, because the
        // ActiveCapture needs it as well.
        std::thread(capture_thread, path, std::move(host), std::move(ready_sender),
                    std::move(stop_receiver), std::move(stats_sender))
            .detach();
    } catch (const std::system_error& error) {
        return tl::unexpected(
            fmt::format("Could not start the system-audio capture thread: {}", error.what()));
    }

    // Two layers to unpack: an empty result means that nothing came in time, and a message that
    // did come holds either the start time or an error.
    auto ready = ready_receiver.receive_for(timeouts.start);
    if (!ready)
        return tl::unexpected(std::string(
            "Timed out starting system-audio capture. If the OS asked for a permission, grant it "
            "and try again."));
    if (!*ready) return tl::unexpected(ready->error());
    return ActiveCapture(std::move(stop_sender), std::move(stats_receiver), std::move(path),
                         **ready, timeouts.stop);
}

ActiveCapture::ActiveCapture(OneShotSender<std::monostate> stop,
                             OneShotReceiver<StatsMessage> stats, std::filesystem::path path,
                             std::uint64_t started_at_epoch_ms,
                             std::chrono::milliseconds stop_timeout)
    : m_stop(std::move(stop)),
      m_stats(std::move(stats)),
      m_path(std::move(path)),
      m_started_at_epoch_ms(started_at_epoch_ms),
      m_stop_timeout(stop_timeout) {}

// Callable only on an rvalue, since the stop message and the stats can each be used once. The wait
// covers closing the stream and finalizing the file; when it runs out, the detached thread may
// still be busy with either.
tl::expected<CaptureStats, std::string> ActiveCapture::stop() && {
    m_stop.send({});
    auto stats = m_stats.receive_for(m_stop_timeout);
    if (!stats)
        return tl::unexpected(std::string("System-audio capture did not shut down cleanly."));
    return std::move(*stats);
}

}  // namespace taliro::system_audio
