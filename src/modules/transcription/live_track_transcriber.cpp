/*
 * Transcribes a track segment by segment while it is being recorded. The constructor starts a
 * worker thread that polls the segmenter, sends one due segment at a time and otherwise sleeps.
 * finish stops and joins that thread, then closes and sends the rest on the caller's thread
 * through the same send. m_mutex guards the sidecar, the retry times, the settings and the pause,
 * and is released while the file is searched or a segment is uploaded. m_not_before runs parallel
 * to the sidecar's segments, index for index.
 */
#include "modules/transcription/live_track_transcriber.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/transcription/normalize.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

using Clock = std::chrono::steady_clock;

// The service's answer when the account cannot pay for the audio.
constexpr std::uint16_t kPaymentRequired = 402;
// The service's code for a language it does not recognise.
constexpr std::string_view kUnsupportedLanguage = "unsupported_language";

// Null when the error holds another kind of content, so both checks below then answer false.
const ApiErrorDetail* api_detail(const TaliroError& error) {
    return std::get_if<ApiErrorDetail>(&error.content());
}

bool is_out_of_credit(const TaliroError& error) {
    const auto* detail = api_detail(error);
    return detail && detail->status == kPaymentRequired;
}

bool is_language_refusal(const TaliroError& error) {
    const auto* detail = api_detail(error);
    return detail && detail->code == kUnsupportedLanguage;
}

}  // namespace

LiveTrackTranscriber::LiveTrackTranscriber(EventSink& events, std::filesystem::path ffmpeg_dir,
                                           std::filesystem::path work_dir,
                                           std::filesystem::path track,
                                           std::uint64_t started_at_epoch_ms,
                                           TranscriberSettings settings, LiveTrackOptions options)
    : m_events(events),
      m_ffmpeg_dir(std::move(ffmpeg_dir)),
      m_work_dir(std::move(work_dir)),
      m_track(std::move(track)),
      m_options(std::move(options)),
      m_segmenter(m_ffmpeg_dir, m_track),
      m_settings(std::move(settings)) {
    if (m_options.model_change) m_recording_lease = m_options.model_change->lease();
    m_sidecar.track = m_track.filename().string();
    m_sidecar.started_at_epoch_ms = started_at_epoch_ms;
    // Started last, since run uses the members set above.
    m_thread = std::thread([this] { run(); });
}

LiveTrackTranscriber::~LiveTrackTranscriber() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waits for an upload under way to return. After finish the thread is already joined and no
    // longer joinable.
    if (m_thread.joinable()) m_thread.join();
}

void LiveTrackTranscriber::resume_with(TranscriberSettings settings) {
    {
        std::lock_guard lock(m_mutex);
        m_settings = std::move(settings);
        // A pause for credit stays: it ends when a segment succeeds in send.
        if (m_pause == Pause::Language) m_pause = Pause::None;
    }
    m_wake.notify_all();
}

void LiveTrackTranscriber::abandon() {
    {
        std::lock_guard lock(m_mutex);
        // send and save_locked check this under the same mutex, so an upload still running has its
        // result dropped and writes no new sidecar. The thread is not joined here; the destructor
        // or finish does that.
        m_abandoned = true;
        m_stopping = true;
    }
    m_wake.notify_all();
    // After the flag, so that a sidecar written before it goes too.
    remove_live_sidecar(m_track);
}

bool LiveTrackTranscriber::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

LiveSidecar LiveTrackTranscriber::sidecar() const {
    std::lock_guard lock(m_mutex);
    return m_sidecar;
}

void LiveTrackTranscriber::run() {
    std::unique_lock lock(m_mutex);
    auto next_poll = Clock::now();
    while (!m_stopping) {
        const auto now = Clock::now();
        if (now >= next_poll) {
            // The poll reads the track and may search it for pauses, so callers of sidecar or
            // resume_with are not held up meanwhile. The segmenter needs no lock, as finish
            // touches it only after joining this thread.
            lock.unlock();
            auto closed = m_segmenter.poll();
            lock.lock();
            take_closed(std::move(closed));
            next_poll = now + m_options.poll_interval;
            continue;
        }
        if (const auto due = next_due(now)) {
            // send locks m_mutex itself, so calling it with the lock held would deadlock. Going
            // round the loop after each segment lets a poll that has come due run before the next
            // upload.
            lock.unlock();
            (void)send(*due, true);
            lock.lock();
            continue;
        }
        auto wake = next_poll;
        // Sleeps until the next poll or the earliest retry, whichever is sooner: with a poll in 5
        // s and a retry in 2 s, it wakes after 2. Times already past are left out, because a
        // segment that is out of tries or paused would otherwise make the loop spin.
        for (std::size_t i = 0; i < m_sidecar.segments.size(); ++i)
            if (!m_sidecar.segments[i].transcript && m_not_before[i] > now)
                wake = std::min(wake, m_not_before[i]);
        m_wake.wait_until(lock, wake, [this] { return m_stopping; });
    }
    m_ended = true;
}

void LiveTrackTranscriber::take_closed(
    tl::expected<std::vector<TrackSegment>, std::string> closed) {
    if (!closed) {
        write_diagnostic_line(fmt::format("[taliro-companion] live transcription of {}: {}",
                                          m_track.string(), closed.error()));
        return;
    }
    if (closed->empty()) return;
    // Set before the updates below, which turn frames into seconds with it.
    m_sidecar.sample_rate = m_segmenter.sample_rate().value_or(m_sidecar.sample_rate);
    for (const auto& segment : *closed) {
        m_sidecar.segments.push_back(
            {.first_frame = segment.first_frame, .end_frame = segment.end_frame});
        // One entry for each segment keeps the indexes aligned; the present time makes it due at
        // once.
        m_not_before.push_back(Clock::now());
        emit_update(m_sidecar.segments.size() - 1, m_sidecar.segments.back(), "queued");
    }
    save_locked();
}

std::optional<LiveTrackTranscriber::Pending> LiveTrackTranscriber::next_due(
    Clock::time_point now) const {
    if (m_pause == Pause::Language) return std::nullopt;
    for (std::size_t i = 0; i < m_sidecar.segments.size(); ++i) {
        const auto& record = m_sidecar.segments[i];
        if (record.transcript) continue;
        // While out of credit the first waiting segment asks again now and then, whatever its
        // tries: a refusal for credit costs nothing.
        if (m_pause == Pause::Credit)
            return now >= m_not_before[i] ? std::optional(Pending{i, record}) : std::nullopt;
        // A segment that has used up its tries is passed over so that later ones still go out;
        // finish sends it again. With a limit of 3, tries of 0, 1 and 2 are sent and 3 is not.
        if (record.tries < m_options.tries_while_recording && now >= m_not_before[i])
            return Pending{i, record};
    }
    return std::nullopt;
}

// Works in three steps: copies what it needs under the lock, encodes and uploads without it, then
// records the outcome under it again. The caller must not hold m_mutex. No error means either
// success or that the transcriber was abandoned meanwhile.
std::optional<TaliroError> LiveTrackTranscriber::send(const Pending& pending, bool recording) {
    TranscriberSettings settings;
    FrameStretch stretch{.first_frame = pending.record.first_frame,
                         .end_frame = pending.record.end_frame};
    {
        std::lock_guard lock(m_mutex);
        emit_update(pending.index, pending.record, "transcribing");
        // A copy, so resume_with can replace the settings during the upload; the new ones apply
        // from the next segment.
        settings = m_settings;
        stretch.sample_rate = m_sidecar.sample_rate;
    }
    // A placeholder that both branches below overwrite.
    Result<Transcript> result = fail(ErrorKind::InternalError, "not sent");
    auto encoded = encode_wav_frames(m_ffmpeg_dir, m_track, m_work_dir,
                                     fmt::format("_chunk_{}.ogg", pending.index + 1), stretch);
    if (!encoded) {
        result = fail(ErrorKind::TranscriptionError, encoded.error());
    } else {
        auto provider = get_transcriber(settings);
        result = provider ? (*provider)->transcribe(*encoded)
                          : Result<Transcript>(tl::unexpected(provider.error()));
        (void)remove_file(*encoded);
    }

    std::lock_guard lock(m_mutex);
    if (m_abandoned) return std::nullopt;
    // Looked up afresh by index, since pending.record is a copy. Segments are only appended, so
    // the index still fits.
    auto& record = m_sidecar.segments[pending.index];
    if (result) {
        record.tries += 1;
        record.transcript = std::move(*result);
        // A success shows that the account can pay again, so the other waiting segments may go.
        if (m_pause == Pause::Credit) m_pause = Pause::None;
        save_locked();
        emit_update(pending.index, record, "done");
        return std::nullopt;
    }
    const TaliroError error = result.error();
    write_diagnostic_line(fmt::format("[taliro-companion] live segment {} of {} failed: {}",
                                      pending.index + 1, m_track.string(), error.display()));
    // Emits the event only when the pause changes, so repeated credit probes that are refused do
    // not announce it again.
    const auto pause_as = [&](Pause pause, std::string reason) {
        if (m_pause != pause)
            emit(m_events, kLivePauseEvent,
                 LiveTranscriptionPause{.track = m_options.label,
                                        .reason = std::move(reason),
                                        .message = error.display()});
        m_pause = pause;
    };
    // Applies only while recording, when there is time to ask again. In finish the same refusal
    // counts as an ordinary failure and is returned to the caller.
    if (recording && is_out_of_credit(error)) {
        pause_as(Pause::Credit, "credit");
        // next_due holds back the whole queue on the first waiting segment's time, so the service
        // is asked about once per interval and not once for each segment.
        m_not_before[pending.index] = Clock::now() + m_options.credit_probe_interval;
        emit_update(pending.index, record, "queued");
        return error;
    }
    // Needs no retry time, as next_due returns nothing until resume_with lifts this pause. The
    // refusal does not use up a try.
    if (recording && is_language_refusal(error)) {
        pause_as(Pause::Language, "language");
        emit_update(pending.index, record, "queued");
        return error;
    }
    record.tries += 1;
    m_not_before[pending.index] = Clock::now() + m_options.retry_delay;
    save_locked();
    emit_update(pending.index, record, "failed");
    return error;
}

Result<Transcript> LiveTrackTranscriber::finish() {
    std::lock_guard finishing(m_finishing);
    // A model change waits for this finish as well, whether it is the first or a later one.
    std::optional<HeldChange::Lease> held = std::exchange(m_recording_lease, std::nullopt);
    // The first call takes over the lease held since construction, leaving no gap between
    // recording and finishing; a later call takes its own. Either lives until this function
    // returns.
    if (!held && m_options.model_change) held = m_options.model_change->lease();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // From here on only this thread uses the segmenter and adds segments.
    if (m_thread.joinable()) m_thread.join();

    auto closed = m_segmenter.finish();
    // Collected as copies under the lock and sent after it is released, because send takes the
    // lock itself.
    std::vector<Pending> missing;
    {
        std::lock_guard lock(m_mutex);
        if (!closed) return fail(ErrorKind::ChunkingError, closed.error());
        take_closed(std::move(closed));
        for (std::size_t i = 0; i < m_sidecar.segments.size(); ++i)
            if (!m_sidecar.segments[i].transcript) missing.push_back({i, m_sidecar.segments[i]});
    }
    // Ignores retry times and the limit on tries. The first error ends the loop, but segments
    // already done keep their text, so another call to finish sends only what is still missing.
    for (const auto& pending : missing)
        if (auto error = send(pending, false)) return tl::unexpected(std::move(*error));
    std::lock_guard lock(m_mutex);
    // Can still give nothing after every send: once abandoned, send reports no error yet stores no
    // text.
    if (auto transcript = assemble_live_transcript(m_sidecar)) return *transcript;
    return fail(ErrorKind::InternalError, "A segment of the recording has no transcript");
}

void LiveTrackTranscriber::emit_update(std::size_t index, const LiveSegmentRecord& record,
                                       std::string state) {
    if (m_abandoned) return;
    // Avoids dividing by zero while no sample rate is known. The caller holds m_mutex, as
    // m_sidecar is read here.
    const double rate = std::max<double>(m_sidecar.sample_rate, 1);
    emit(m_events, kLiveSegmentEvent,
         LiveSegmentUpdate{.track = m_options.label,
                           .index = index,
                           .start = static_cast<double>(record.first_frame) / rate,
                           .end = static_cast<double>(record.end_frame) / rate,
                           .state = std::move(state),
                           .transcript = record.transcript});
}

void LiveTrackTranscriber::save_locked() {
    // Writing now would bring back the file that abandon deletes.
    if (m_abandoned) return;
    // A failed write is only logged, since the segments remain in memory and finish assembles from
    // there.
    if (auto written = write_live_sidecar(m_track, m_sidecar); !written)
        write_diagnostic_line(
            fmt::format("[taliro-companion] cannot keep the live transcript of {}: {}",
                        m_track.string(), written.error()));
}

}  // namespace taliro
