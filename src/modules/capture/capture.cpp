#include "modules/capture/capture.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/capture/sample_conversion.hpp"
#include "platform/file_io.hpp"

namespace taliro::capture {
namespace {

// The words a kind of capture uses in its failures.
struct CaptureTexts {
    std::string_view noun;     // within a sentence
    std::string_view subject;  // at its start
    std::string_view no_device;
    std::string_view device;  // whose format could not be read
    std::string_view (*open_advice)();
};

const CaptureTexts& texts_of(CaptureKind kind) {
    static const CaptureTexts system_audio{
        .noun = "system-audio",
        .subject = "System-audio",
        .no_device = "No default audio output device found.",
        .device = "the output device's",
        .open_advice = loopback_open_advice,
    };
    static const CaptureTexts microphone{
        .noun = "microphone",
        .subject = "Microphone",
        .no_device = "No microphone was found.",
        .device = "the microphone's",
        .open_advice = microphone_open_advice,
    };
    return kind == CaptureKind::Microphone ? microphone : system_audio;
}

template <typename Sample>
void write_buffer(SharedWriter& shared, std::span<const Sample> samples) {
    std::lock_guard lock(shared.mutex);
    if (!shared.writer) return;
    float local_peak = 0.0f;
    for (const Sample sample : samples) {
        // Written this way round, a NaN magnitude never replaces the peak.
        if (magnitude(sample) > local_peak) local_peak = magnitude(sample);
        (void)shared.writer->write_sample(to_i16(sample));
    }
    shared.sample_count += samples.size();
    if (local_peak > shared.peak) shared.peak = local_peak;
    shared.meter.add(local_peak, samples.size());
}

// Float samples are taken as they come; every other format as 16-bit integers, the file's own,
// which the device either delivers or converts to.
DataCallback data_callback_for(SampleFormat format, SharedWriter& shared) {
    if (format == SampleFormat::F32)
        return F32DataCallback(
            [&shared](std::span<const float> samples) { write_f32_buffer(shared, samples); });
    return I16DataCallback(
        [&shared](std::span<const std::int16_t> samples) { write_i16_buffer(shared, samples); });
}

// Steps from the device to a playing stream, answering when its first sample was recorded in
// microseconds since the epoch. On failure a file created on the way is still open in `shared`,
// for the caller to discard.
tl::expected<std::uint64_t, std::string> start_recording(const std::filesystem::path& path,
                                                         const CaptureSource& source,
                                                         SharedWriter& shared,
                                                         std::unique_ptr<CaptureStream>& stream) {
    const CaptureTexts& texts = texts_of(source.kind);
    auto device = source.find_device();
    if (!device) return tl::unexpected(std::string(texts.no_device));
    const auto format = (*device)->default_format();
    if (!format)
        return tl::unexpected(
            fmt::format("Could not read {} audio format: {}", texts.device, format.error()));

    auto writer = WavWriter::create(path, format->channels, format->sample_rate);
    if (!writer)
        return tl::unexpected(
            fmt::format("Could not create {} WAV: {}", texts.noun, writer.error()));
    {
        std::lock_guard lock(shared.mutex);
        shared.writer.emplace(std::move(*writer));
        shared.samples_per_second = std::uint64_t{format->sample_rate} * format->channels;
        // Windows of 50 ms, so that the meter shows the last 50 to 100 ms.
        shared.meter.set_window(shared.samples_per_second / 20);
    }

    const bool delivered = format->sample_format == SampleFormat::F32 ||
                           format->sample_format == SampleFormat::I16 ||
                           (*device)->converts_sample_formats();
    if (!delivered)
        return tl::unexpected(fmt::format("Unsupported {} sample format: {}", texts.noun,
                                          sample_format_name(format->sample_format)));
    const auto report_stream_error = [noun = texts.noun](std::string_view error) {
        write_diagnostic_line(fmt::format("[taliro-companion] {} stream error: {}", noun, error));
    };
    auto opened = (*device)->open_stream(
        {.channels = format->channels, .sample_rate = format->sample_rate},
        data_callback_for(format->sample_format, shared), report_stream_error);
    if (!opened)
        return tl::unexpected(fmt::format("Could not open {} capture: {}. {}", texts.noun,
                                          opened.error(), texts.open_advice()));
    stream = std::move(*opened);
    auto first_sample = stream->play();
    if (!first_sample)
        return tl::unexpected(
            fmt::format("Could not start {} stream: {}", texts.noun, first_sample.error()));
    {
        // Without the stamp a recovered meeting is only aligned less exactly, so a failure is
        // not worth stopping the recording for.
        std::lock_guard lock(shared.mutex);
        if (shared.writer) (void)shared.writer->stamp_start(*first_sample / 1000);
    }
    return *first_sample;
}

// Closes the file without finishing it; tells whether there was one.
bool discard_file(SharedWriter& shared) {
    std::lock_guard lock(shared.mutex);
    const bool had_file = shared.writer.has_value();
    shared.writer.reset();
    return had_file;
}

StatsMessage close_file(SharedWriter& shared, const CaptureTexts& texts) {
    std::optional<WavWriter> writer;
    CaptureStats stats;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.writer) {
            writer.emplace(std::move(*shared.writer));
            shared.writer.reset();
        }
        stats = {.sample_count = shared.sample_count,
                 .peak = shared.peak,
                 .duration_ms = shared.samples_per_second == 0
                                    ? 0
                                    : shared.sample_count * 1000 / shared.samples_per_second};
    }
    if (!writer) return tl::unexpected(fmt::format("{} writer was already closed.", texts.subject));
    if (auto finalized = writer->finalize(); !finalized)
        return tl::unexpected(
            fmt::format("Could not finalize {} WAV: {}", texts.noun, finalized.error()));
    return stats;
}

}  // namespace

CaptureSource CaptureSource::default_output(std::shared_ptr<AudioHost> host) {
    return {.kind = CaptureKind::SystemAudio,
            .find_device = [host = std::move(host)] { return host->default_output_device(); }};
}

CaptureSource CaptureSource::input(std::shared_ptr<AudioHost> host, std::string name) {
    return {.kind = CaptureKind::Microphone,
            .find_device = [host = std::move(host), name = std::move(name)] {
                return host->input_device(name);
            }};
}

void write_f32_buffer(SharedWriter& shared, std::span<const float> samples) {
    write_buffer(shared, samples);
}

void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples) {
    write_buffer(shared, samples);
}

void capture_thread(std::filesystem::path path, CaptureSource source,
                    std::shared_ptr<SharedWriter> shared, OneShotSender<ReadyMessage> ready,
                    OneShotReceiver<std::monostate> stop, OneShotSender<StatsMessage> stats) {
    // Declared after `shared`, so that on every path the stream closes before the writer goes.
    std::unique_ptr<CaptureStream> stream;
    const auto first_sample_us = start_recording(path, source, *shared, stream);
    if (!first_sample_us) {
        stream.reset();
        // A capture that never started leaves no file behind.
        if (discard_file(*shared)) (void)remove_file(path);
        ready.send(tl::unexpected(first_sample_us.error()));
        stats.send(tl::unexpected(first_sample_us.error()));
        return;
    }
    ready.send(*first_sample_us / 1000);
    (void)stop.receive();
    stream.reset();
    stats.send(close_file(*shared, texts_of(source.kind)));
}

tl::expected<ActiveCapture, std::string> ActiveCapture::start(std::filesystem::path path,
                                                              CaptureSource source,
                                                              CaptureTimeouts timeouts) {
    const CaptureTexts& texts = texts_of(source.kind);
    const CaptureKind kind = source.kind;
    auto shared = std::make_shared<SharedWriter>();
    auto [ready_sender, ready_receiver] = one_shot_channel<ReadyMessage>();
    auto [stop_sender, stop_receiver] = one_shot_channel<std::monostate>();
    auto [stats_sender, stats_receiver] = one_shot_channel<StatsMessage>();
    try {
        std::thread(capture_thread, path, std::move(source), shared, std::move(ready_sender),
                    std::move(stop_receiver), std::move(stats_sender))
            .detach();
    } catch (const std::system_error& error) {
        return tl::unexpected(
            fmt::format("Could not start the {} capture thread: {}", texts.noun, error.what()));
    }

    auto ready = ready_receiver.receive_for(timeouts.start);
    if (!ready)
        return tl::unexpected(fmt::format(
            "Timed out starting {} capture. If the OS asked for a permission, grant it and try "
            "again.",
            texts.noun));
    if (!*ready) return tl::unexpected(ready->error());
    return ActiveCapture(kind, std::move(stop_sender), std::move(stats_receiver), std::move(shared),
                         std::move(path), **ready, timeouts.stop);
}

ActiveCapture::ActiveCapture(CaptureKind kind, OneShotSender<std::monostate> stop,
                             OneShotReceiver<StatsMessage> stats,
                             std::shared_ptr<const SharedWriter> shared, std::filesystem::path path,
                             std::uint64_t started_at_epoch_ms,
                             std::chrono::milliseconds stop_timeout)
    : m_kind(kind),
      m_stop(std::move(stop)),
      m_stats(std::move(stats)),
      m_shared(std::move(shared)),
      m_path(std::move(path)),
      m_started_at_epoch_ms(started_at_epoch_ms),
      m_stop_timeout(stop_timeout) {}

tl::expected<CaptureStats, std::string> ActiveCapture::stop() && {
    m_stop.send({});
    auto stats = m_stats.receive_for(m_stop_timeout);
    if (!stats)
        return tl::unexpected(
            fmt::format("{} capture did not shut down cleanly.", texts_of(m_kind).subject));
    return std::move(*stats);
}

}  // namespace taliro::capture
