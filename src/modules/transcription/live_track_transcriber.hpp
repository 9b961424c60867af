#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/event_sink.hpp"
#include "base/held_change.hpp"
#include "error/taliro_error.hpp"
#include "modules/transcription/live_segmenter.hpp"
#include "modules/transcription/live_sidecar.hpp"
#include "modules/transcription/pipeline.hpp"

namespace taliro {

// A change of one segment of the live transcript, for the page.
struct LiveSegmentUpdate {
    std::string track;  // the track's label: "microphone" or "system"
    std::uint64_t index = 0;
    double start = 0;  // seconds into the track
    double end = 0;
    std::string state;  // "queued", "transcribing", "done" or "failed"
    std::optional<Transcript> transcript;

    static constexpr auto kWire = wire_record(
        "LiveSegmentUpdate", field("track", &LiveSegmentUpdate::track),
        field("index", &LiveSegmentUpdate::index), field("start", &LiveSegmentUpdate::start),
        field("end", &LiveSegmentUpdate::end), field("state", &LiveSegmentUpdate::state),
        field("transcript", &LiveSegmentUpdate::transcript));
};
inline constexpr Event<LiveSegmentUpdate> kLiveSegmentEvent{"live-transcript-segment"};

// Live transcription of a track stopped sending until something changes: "credit" (it goes on by
// itself once the service takes its audio again) or "language" (until another language is given).
struct LiveTranscriptionPause {
    std::string track;
    std::string reason;
    std::string message;  // the service's words

    static constexpr auto kWire =
        wire_record("LiveTranscriptionPause", field("track", &LiveTranscriptionPause::track),
                    field("reason", &LiveTranscriptionPause::reason),
                    field("message", &LiveTranscriptionPause::message));
};
inline constexpr Event<LiveTranscriptionPause> kLivePauseEvent{"live-transcription-paused"};

struct LiveTrackOptions {
    std::string label;
    // How often the growing file is looked at.
    std::chrono::milliseconds poll_interval = std::chrono::seconds(2);
    // Between two uploads of a segment that failed, while recording, and how many are made then.
    std::chrono::milliseconds retry_delay = std::chrono::seconds(10);
    std::uint32_t tries_while_recording = 3;
    // How often a segment is offered again while the account is out of credit.
    std::chrono::milliseconds credit_probe_interval = std::chrono::seconds(30);
    // Held back while the track records and while each finish runs, so that the recording keeps
    // the transcription model it started with; none when no change needs to wait.
    HeldChange* model_change = nullptr;
};

// Transcribes one track while it is recorded: a thread of its own cuts the growing file into
// segments, encodes each as it closes and sends it, one request at a time, keeping every segment
// and its text in the track's sidecar. It only reads the file, so the capture never waits for it.
class LiveTrackTranscriber {
  public:
    LiveTrackTranscriber(EventSink& events, std::filesystem::path ffmpeg_dir,
                         std::filesystem::path work_dir, std::filesystem::path track,
                         std::uint64_t started_at_epoch_ms, TranscriberSettings settings,
                         LiveTrackOptions options);
    LiveTrackTranscriber(const LiveTrackTranscriber&) = delete;
    LiveTrackTranscriber& operator=(const LiveTrackTranscriber&) = delete;
    // Stops the thread, letting a request in flight end first.
    ~LiveTrackTranscriber();

    // The recording was discarded: returns at once, the thread ends once a request in flight has
    // answered, and its answer is dropped. The sidecar goes now, and nothing writes it again.
    void abandon();
    // Whether the thread has ended, so that destroying this waits for nothing.
    bool ended() const;

    // Sends with these settings from now on; segments refused for their language are sent again.
    void resume_with(TranscriberSettings settings);

    // Once the track has ended: closes the open segment, sends every segment still without text
    // (a failed one once more) and answers the track's transcript, or the first failure. Called
    // again after a failure, it sends only what is still missing.
    Result<Transcript> finish();

    // The segments so far, as the sidecar holds them.
    LiveSidecar sidecar() const;

  private:
    struct Pending {
        std::size_t index;
        LiveSegmentRecord record;
    };
    enum class Pause : std::uint8_t { None, Credit, Language };

    void run();
    void take_closed(tl::expected<std::vector<TrackSegment>, std::string> closed);
    // The next segment to send while recording, if one is due.
    std::optional<Pending> next_due(std::chrono::steady_clock::time_point now) const;
    // Sends one segment and keeps what came of it; the failure, if any.
    std::optional<TaliroError> send(const Pending& pending, bool recording);
    void emit_update(std::size_t index, const LiveSegmentRecord& record, std::string state);
    void save_locked();

    EventSink& m_events;
    std::filesystem::path m_ffmpeg_dir;
    std::filesystem::path m_work_dir;
    std::filesystem::path m_track;
    LiveTrackOptions m_options;
    TrackSegmenter m_segmenter;

    std::optional<HeldChange::Lease> m_recording_lease;  // until the first finish ends
    std::mutex m_finishing;                              // one finish at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    TranscriberSettings m_settings;
    LiveSidecar m_sidecar;
    std::vector<std::chrono::steady_clock::time_point> m_not_before;  // one per segment
    Pause m_pause = Pause::None;
    bool m_stopping = false;
    bool m_abandoned = false;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace taliro
