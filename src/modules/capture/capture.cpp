#include "modules/capture/capture.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/capture/sample_conversion.hpp"
#include "platform/file_io.hpp"

namespace taliro::capture {
namespace {

// The words a capture of each target uses in its failures.
struct CaptureTexts {
    std::string_view noun;     // within a sentence
    std::string_view subject;  // at its start
    std::string_view no_device;
    std::string_view device;  // whose format could not be read
    std::string_view (*open_advice)();
    // When a running capture's device or the sound server went; {} is the device's description.
    std::string_view device_gone;
    std::string_view server_gone;
};

const CaptureTexts& texts_of(CaptureTarget target) {
    static const CaptureTexts system_audio{
        .noun = "system-audio",
        .subject = "System-audio",
        .no_device = "No default audio output device found.",
        .device = "the output device's",
        .open_advice = loopback_open_advice,
        .device_gone =
            "The output device \"{}\" was disconnected, so what it plays is no longer recorded.",
        .server_gone =
            "The sound server stopped, so what the output device \"{}\" plays is no longer "
            "recorded.",
    };
    static const CaptureTexts microphone{
        .noun = "microphone",
        .subject = "Microphone",
        .no_device = "No microphone was found.",
        .device = "the microphone's",
        .open_advice = microphone_open_advice,
        .device_gone = "The microphone \"{}\" was disconnected.",
        .server_gone = "The sound server stopped, so the microphone \"{}\" is no longer recorded.",
    };
    return target == CaptureTarget::Microphone ? microphone : system_audio;
}

template <typename Sample>
void write_buffer(SharedWriter& shared, std::span<const Sample> samples) {
    std::lock_guard lock(shared.mutex);
    if (!shared.writer || shared.write_error) return;
    float local_peak = 0.0f;
    std::size_t written = 0;
    for (const Sample sample : samples) {
        if (const auto error = shared.writer->write_sample(to_i16(sample))) {
            shared.write_error = error;
            shared.file_full = shared.writer->full();
            shared.wakeups.post_writer_stopped();
            break;
        }
        ++written;
        // Written this way round, a NaN magnitude never replaces the peak.
        if (magnitude(sample) > local_peak) local_peak = magnitude(sample);
    }
    shared.sample_count += written;
    if (local_peak > shared.peak) shared.peak = local_peak;
    shared.meter.add(local_peak, written);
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

StreamNotices notices_for(CaptureWakeups& wakeups) {
    return {.ended = [&wakeups](StreamEnd end) { wakeups.post_stream_end(end); },
            .moved = [&wakeups] { wakeups.post_moved(); }};
}

// A stream that plays into the file, and the device it records.
struct Recording {
    std::unique_ptr<CaptureStream> stream;
    DeviceLabel device;
    std::uint64_t first_sample_us = 0;  // since the epoch
};

// Steps from the device to a playing stream. On failure a file created on the way is still
// open in `shared`, for the caller to discard, and `recording.stream` may hold a stream to
// close before it.
tl::expected<void, std::string> start_recording(const std::filesystem::path& path,
                                                const CaptureSource& source,
                                                std::uint64_t max_data_bytes, SharedWriter& shared,
                                                Recording& recording) {
    const CaptureTexts& texts = texts_of(source.target);
    auto device = source.find_device();
    if (!device) return tl::unexpected(std::string(texts.no_device));
    const auto format = (*device)->default_format();
    if (!format)
        return tl::unexpected(
            fmt::format("Could not read {} audio format: {}", texts.device, format.error()));
    recording.device = {.name = (*device)->name(), .description = (*device)->description()};

    auto writer = WavWriter::create(path, {.channels = format->channels,
                                           .sample_rate = format->sample_rate,
                                           .max_data_bytes = max_data_bytes});
    if (!writer)
        return tl::unexpected(
            fmt::format("Could not create {} WAV: {}", texts.noun, writer.error()));
    {
        std::lock_guard lock(shared.mutex);
        shared.writer.emplace(std::move(*writer));
        // Windows of 50 ms, so that the meter shows the last 50 to 100 ms.
        shared.meter.set_window(std::uint64_t{format->sample_rate} * format->channels / 20);
    }

    const bool delivered = format->sample_format == SampleFormat::F32 ||
                           format->sample_format == SampleFormat::I16 ||
                           (*device)->converts_sample_formats();
    if (!delivered)
        return tl::unexpected(fmt::format("Unsupported {} sample format: {}", texts.noun,
                                          sample_format_name(format->sample_format)));
    auto opened = (*device)->open_stream(
        {.channels = format->channels, .sample_rate = format->sample_rate},
        data_callback_for(format->sample_format, shared), notices_for(shared.wakeups));
    if (!opened)
        return tl::unexpected(fmt::format("Could not open {} capture: {}. {}", texts.noun,
                                          opened.error(), texts.open_advice()));
    recording.stream = std::move(*opened);
    auto first_sample = recording.stream->play();
    if (!first_sample)
        return tl::unexpected(
            fmt::format("Could not start {} stream: {}", texts.noun, first_sample.error()));
    recording.first_sample_us = *first_sample;
    {
        // Without the stamp a recovered meeting is only aligned less exactly, so a failure is
        // not worth stopping the recording for.
        std::lock_guard lock(shared.mutex);
        if (shared.writer) (void)shared.writer->stamp_start(*first_sample / 1000);
    }
    return {};
}

// Closes the file without finishing it; tells whether there was one.
bool discard_file(SharedWriter& shared) {
    std::lock_guard lock(shared.mutex);
    const bool had_file = shared.writer.has_value();
    shared.writer.reset();
    return had_file;
}

// The stats of a closed file, or why it could not be closed complete.
struct ClosedFile {
    CaptureStats stats;
    std::optional<std::string> failure;
};

// Takes the writer out and closes the file; nullopt when it was closed already.
std::optional<ClosedFile> close_file(SharedWriter& shared) {
    std::optional<WavWriter> writer;
    ClosedFile closed;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.writer) return std::nullopt;
        writer.emplace(std::move(*shared.writer));
        shared.writer.reset();
        closed.stats = {.sample_count = shared.sample_count, .peak = shared.peak};
    }
    if (auto finalized = writer->finalize(); !finalized) closed.failure = finalized.error();
    closed.stats.duration_ms = writer->written_ms();
    return closed;
}

// The result of a stop: the closed file's stats, or why it could not be closed.
StatsMessage stop_result(std::optional<ClosedFile> closed, const CaptureTexts& texts) {
    if (!closed) return tl::unexpected(fmt::format("{} writer was already closed.", texts.subject));
    if (closed->failure)
        return tl::unexpected(
            fmt::format("Could not finalize {} WAV: {}", texts.noun, *closed->failure));
    return closed->stats;
}

// Why a capture ends before its stop, and whether that was the file's own failure.
struct EndCause {
    std::string message;
    bool file_failed = false;
};

// What ended a capture early, in the sentence its owner is told.
EndCause early_end_cause(const CaptureWakeups::News& news, SharedWriter& shared,
                         const CaptureTexts& texts, const DeviceLabel& device) {
    if (news.stream_end == StreamEnd::ServerGone)
        return {fmt::format(fmt::runtime(texts.server_gone), device.description)};
    if (news.stream_end == StreamEnd::DeviceGone)
        return {fmt::format(fmt::runtime(texts.device_gone), device.description)};
    std::lock_guard lock(shared.mutex);
    if (shared.file_full)
        return {"The recording reached the longest length a WAV file can hold and was stopped."};
    return {fmt::format("The recording could not be written any more ({}), so it was stopped.",
                        shared.write_error.message()),
            true};
}

// Ends a capture before its stop: closes the stream and the file and tells the observer.
StatsMessage end_early(Recording& recording, SharedWriter& shared, EndCause cause,
                       const CaptureSource& source) {
    recording.stream.reset();
    shared.meter.silence();
    auto closed = close_file(shared);
    if (!closed) return stop_result(std::move(closed), texts_of(source.target));
    std::string message = std::move(cause.message);
    // A close that fails after another cause is said after it; what did reach the disk is kept.
    if (closed->failure && !cause.file_failed)
        message +=
            fmt::format(" The end of the recording could not be written: {}.", *closed->failure);
    write_diagnostic_line(fmt::format("[taliro-companion] {} capture ended early: {}",
                                      texts_of(source.target).noun, message));
    EarlyEnd ended{.message = std::move(message), .recorded_ms = closed->stats.duration_ms};
    if (source.observer.ended) source.observer.ended(ended);
    closed->stats.ended_early = std::move(ended);
    return closed->stats;
}

// After the server moved the stream: the device it records now, or the cause that ends the
// capture when that device records an output rather than a microphone.
std::optional<EndCause> follow_move(Recording& recording, const CaptureSource& source) {
    auto now = recording.stream->device();
    // A stream that failed on the way reports its end separately.
    if (!now || now->name == recording.device.name) return std::nullopt;
    if (now->records_output)
        return EndCause{fmt::format(
            "The default microphone changed to \"{}\", which records what this computer "
            "plays, so the recording was stopped.",
            now->description)};
    recording.device = std::move(*now);
    if (source.observer.switched) source.observer.switched(recording.device);
    return std::nullopt;
}

// Records until the stop. An end met on the way closes the file at once; its result waits for
// the stop.
StatsMessage record_until_stop(Recording& recording, SharedWriter& shared,
                               const CaptureSource& source) {
    const CaptureTexts& texts = texts_of(source.target);
    std::optional<StatsMessage> ended;
    for (;;) {
        const CaptureWakeups::News news = shared.wakeups.wait();
        if (!ended) {
            std::optional<EndCause> end =
                news.moved ? follow_move(recording, source) : std::nullopt;
            if (!end && (news.stream_end || news.writer_stopped))
                end = early_end_cause(news, shared, texts, recording.device);
            if (end) ended = end_early(recording, shared, std::move(*end), source);
        }
        if (news.stop) break;
    }
    if (ended) return std::move(*ended);
    recording.stream.reset();
    return stop_result(close_file(shared), texts);
}

using ReadyMessage = tl::expected<std::uint64_t, std::string>;

// Records `source` into a 16-bit WAV file at `path`. Sends the time of the first sample (or why
// it could not start, having removed any file it began) on `ready`, records until a stop is
// posted, then sends the result on `stats`.
// The arguments are the thread's own copies, alive until it returns.
void capture_thread(const std::filesystem::path& path, const CaptureSource& source,
                    std::uint64_t max_data_bytes, const std::shared_ptr<SharedWriter>& shared,
                    OneShotSender<ReadyMessage> ready, OneShotSender<StatsMessage> stats) {
    // Declared after `shared`, so that on every path the stream closes before the writer goes.
    Recording recording;
    const auto started = start_recording(path, source, max_data_bytes, *shared, recording);
    if (!started) {
        recording.stream.reset();
        // A capture that never started leaves no file behind.
        if (discard_file(*shared)) (void)remove_file(path);
        ready.send(tl::unexpected(started.error()));
        stats.send(tl::unexpected(started.error()));
        return;
    }
    ready.send(recording.first_sample_us / 1000);
    stats.send(record_until_stop(recording, *shared, source));
}

}  // namespace

CaptureSource CaptureSource::default_output(std::shared_ptr<AudioHost> host) {
    return {.target = CaptureTarget::SystemAudio,
            .find_device = [host = std::move(host)] { return host->default_output_device(); }};
}

CaptureSource CaptureSource::output(std::shared_ptr<AudioHost> host, std::string name) {
    return {.target = CaptureTarget::SystemAudio,
            .find_device = [host = std::move(host), name = std::move(name)] {
                return host->output_device(name);
            }};
}

CaptureSource CaptureSource::input(std::shared_ptr<AudioHost> host, std::string name) {
    return {.target = CaptureTarget::Microphone,
            .find_device = [host = std::move(host), name = std::move(name)] {
                return host->input_device(name);
            }};
}

CaptureSource CaptureSource::default_input(std::shared_ptr<AudioHost> host) {
    return {.target = CaptureTarget::Microphone,
            .find_device = [host = std::move(host)] { return host->default_input_device(); }};
}

void write_f32_buffer(SharedWriter& shared, std::span<const float> samples) {
    write_buffer(shared, samples);
}

void write_i16_buffer(SharedWriter& shared, std::span<const std::int16_t> samples) {
    write_buffer(shared, samples);
}

tl::expected<ActiveCapture, std::string> ActiveCapture::start(std::filesystem::path path,
                                                              CaptureSource source,
                                                              CaptureLimits limits) {
    const CaptureTexts& texts = texts_of(source.target);
    const CaptureTarget target = source.target;
    auto shared = std::make_shared<SharedWriter>();
    auto [ready_sender, ready_receiver] = one_shot_channel<ReadyMessage>();
    auto [stats_sender, stats_receiver] = one_shot_channel<StatsMessage>();
    try {
        std::thread(capture_thread, path, std::move(source), limits.max_data_bytes, shared,
                    std::move(ready_sender), std::move(stats_sender))
            .detach();
    } catch (const std::system_error& error) {
        return tl::unexpected(
            fmt::format("Could not start the {} capture thread: {}", texts.noun, error.what()));
    }

    auto ready = ready_receiver.receive_for(limits.start);
    if (!ready) {
        // A thread that becomes ready later finds the stop waiting and closes the file at once.
        shared->wakeups.post_stop();
        return tl::unexpected(fmt::format(
            "Timed out starting {} capture. If the OS asked for a permission, grant it and try "
            "again.",
            texts.noun));
    }
    if (!*ready) return tl::unexpected(ready->error());
    return ActiveCapture(target, std::move(stats_receiver), std::move(shared), std::move(path),
                         **ready, limits.stop);
}

ActiveCapture::ActiveCapture(CaptureTarget target, OneShotReceiver<StatsMessage> stats,
                             std::shared_ptr<SharedWriter> shared, std::filesystem::path path,
                             std::uint64_t started_at_epoch_ms,
                             std::chrono::milliseconds stop_timeout)
    : m_target(target),
      m_stats(std::move(stats)),
      m_shared(std::move(shared)),
      m_path(std::move(path)),
      m_started_at_epoch_ms(started_at_epoch_ms),
      m_stop_timeout(stop_timeout) {}

ActiveCapture::~ActiveCapture() {
    if (!m_shared) return;
    m_shared->wakeups.post_stop();
    (void)m_stats.receive_for(m_stop_timeout);
}

tl::expected<CaptureStats, std::string> ActiveCapture::stop() && {
    m_shared->wakeups.post_stop();
    auto stats = m_stats.receive_for(m_stop_timeout);
    m_shared.reset();
    if (!stats)
        return tl::unexpected(
            fmt::format("{} capture did not shut down cleanly.", texts_of(m_target).subject));
    return std::move(*stats);
}

}  // namespace taliro::capture
