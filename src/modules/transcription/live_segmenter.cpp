/*
 * Picks the frames at which a growing WAV track is cut into segments. poll and finish reread the
 * header, then close_ready asks next_cut for one cut after another, moving m_first_frame to each,
 * so one segment's end is the next one's start. A cut comes from a pause if one fits, and from the
 * loudness of the samples once the segment has reached its cap. finish also hands out what is left
 * over, so it belongs after the last poll.
 */
#include "modules/transcription/live_segmenter.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

namespace taliro {
namespace {

std::uint64_t to_frames(double seconds, std::uint32_t sample_rate) {
    return static_cast<std::uint64_t>(std::llround(seconds * sample_rate));
}

double to_seconds(std::uint64_t frames, std::uint32_t sample_rate) {
    return static_cast<double>(frames) / sample_rate;
}

}  // namespace

std::optional<std::uint64_t> pause_cut(std::uint64_t first_frame, std::uint64_t until,
                                       std::uint32_t sample_rate, std::span<const Pause> pauses) {
    const double first = to_seconds(first_frame, sample_rate);
    const double floor = first + kLiveSegmentFloorSeconds;
    const double target = first + kLiveSegmentSeconds;
    const double last = to_seconds(until, sample_rate);
    // The latest cut up to the segment's length, else the first after it: which pause closes a
    // segment then hardly depends on how late the file was looked at.
    std::optional<double> before;
    std::optional<double> after;
    for (const auto& pause : pauses) {
        if (pause.end <= floor || pause.start >= last) continue;
        // Only the part between the floor and the audio at hand counts. With a segment from 0 s, a
        // pause from 14 to 18 s is trimmed to 15 to 18 and gives 16.5; one from 29 to 33 gives 31,
        // past the target of 30, so it is used only if no earlier cut exists.
        const double inside = (std::max(pause.start, floor) + std::min(pause.end, last)) / 2;
        if (inside <= target)
            before = std::max(before.value_or(inside), inside);
        else
            after = std::min(after.value_or(inside), inside);
    }
    const auto cut = before ? before : after;
    if (!cut) return std::nullopt;
    // Keeps the segment from being empty after rounding, without which close_ready would not
    // advance. `until` must lie after first_frame.
    return std::clamp(to_frames(*cut, sample_rate), first_frame + 1, until);
}

std::uint64_t quietest_moment(std::span<const std::int16_t> samples, std::uint16_t channels,
                              std::uint32_t sample_rate) {
    const std::uint64_t frames = samples.size() / channels;
    // At least one frame and no more than there are: 0.3 s at 48000 frames a second is 14400
    // frames.
    const std::uint64_t window = std::clamp<std::uint64_t>(
        to_frames(kLiveQuietWindowSeconds, sample_rate), 1, std::max<std::uint64_t>(frames, 1));
    const auto energy = [&](std::uint64_t frame) {
        double sum = 0;
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double value = samples[frame * channels + c];
            sum += value * value;
        }
        return sum;
    };
    // A running sum over the window; whole sums of integers stay exact in a double.
    double running = 0;
    for (std::uint64_t f = 0; f < std::min(window, frames); ++f) running += energy(f);
    double quietest = running;
    std::uint64_t best = 0;
    for (std::uint64_t f = window; f < frames; ++f) {
        // The window now covers the frames from f + 1 - window to f. With a window of 3 and f = 3
        // that is 1 to 3, so best would be 1 and the result 1 + 3 / 2 = 2.
        running += energy(f) - energy(f - window);
        if (running <= quietest) {
            quietest = running;
            best = f + 1 - window;
        }
    }
    return best + window / 2;
}

TrackSegmenter::TrackSegmenter(std::filesystem::path ffmpeg_dir, std::filesystem::path track)
    : m_ffmpeg_dir(std::move(ffmpeg_dir)), m_track(std::move(track)) {}

std::optional<std::uint32_t> TrackSegmenter::sample_rate() const {
    if (!m_layout) return std::nullopt;
    return m_layout->sample_rate;
}

tl::expected<std::vector<TrackSegment>, std::string> TrackSegmenter::poll() {
    m_layout = capture::read_wav_layout(m_track);
    if (!m_layout) return std::vector<TrackSegment>{};
    return close_ready(m_layout->frame_count());
}

tl::expected<std::vector<TrackSegment>, std::string> TrackSegmenter::finish() {
    m_layout = capture::read_wav_layout(m_track);
    if (!m_layout) return std::vector<TrackSegment>{};
    const std::uint64_t available = m_layout->frame_count();
    auto segments = close_ready(available);
    // Nothing is added when the last cut fell on the track's end, or when finish is called again
    // on an unchanged file. This last segment may be shorter than the floor.
    if (segments && available > m_first_frame) {
        segments->push_back({m_first_frame, available});
        m_first_frame = available;
    }
    return segments;
}

tl::expected<std::vector<TrackSegment>, std::string> TrackSegmenter::close_ready(
    std::uint64_t available) {
    std::vector<TrackSegment> closed;
    while (true) {
        auto cut = next_cut(available);
        if (!cut) return tl::unexpected(std::move(cut.error()));
        // The outer result tells a failure, the inner one that no cut is possible yet.
        if (!*cut) return closed;
        closed.push_back({m_first_frame, **cut});
        m_first_frame = **cut;
    }
}

tl::expected<std::optional<std::uint64_t>, std::string> TrackSegmenter::next_cut(
    std::uint64_t available) {
    const std::uint32_t rate = m_layout->sample_rate;
    if (available < m_first_frame + to_frames(kLiveSegmentSeconds, rate)) return std::nullopt;
    const std::uint64_t cap = m_first_frame + to_frames(kLiveSegmentCapSeconds, rate);
    // When much audio has piled up, the cap still bounds each segment, and close_ready comes back
    // for the rest.
    const std::uint64_t until = std::min(available, cap);
    const std::uint64_t floor = m_first_frame + to_frames(kLiveSegmentFloorSeconds, rate);
    // Searching starts at the floor because pause_cut would drop anything earlier. It compares the
    // pauses with times counted from the track's start.
    const auto pauses = find_pauses_between(m_ffmpeg_dir, m_track, to_seconds(floor, rate),
                                            to_seconds(until - floor, rate));
    if (!pauses) return tl::unexpected(pauses.error());
    if (const auto cut = pause_cut(m_first_frame, until, rate, *pauses)) return cut;
    // Short of the cap a pause may still come, so the segment stays open until a later call.
    if (available < cap) return std::nullopt;
    // For a segment from 0 s this searches 90 to 120 s, well past its first frame.
    auto quiet = quietest_between(cap - to_frames(kLiveQuietSearchSeconds, rate), cap);
    if (!quiet) return tl::unexpected(std::move(quiet.error()));
    return *quiet;
}

tl::expected<std::uint64_t, std::string> TrackSegmenter::quietest_between(std::uint64_t from,
                                                                          std::uint64_t until) {
    const std::uint16_t channels = m_layout->channels;
    std::vector<std::int16_t> samples((until - from) * channels);
    std::ifstream file(m_track, std::ios::binary);
    // Samples take two bytes each: in stereo, frame 100 lies 400 bytes after data_offset.
    file.seekg(static_cast<std::streamoff>(m_layout->data_offset + from * channels * 2));
    file.read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
    // A short read also sets the stream's fail state, so a partly filled buffer is not judged.
    if (!file) return tl::unexpected(fmt::format("Cannot read the recording {}", m_track.string()));
    return from + quietest_moment(samples, channels, m_layout->sample_rate);
}

}  // namespace taliro
