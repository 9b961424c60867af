/*
 * Completes a partly transcribed track from its sidecar. Segments without text are sent first, in
 * track order, then the audio after the last segment, which becomes a segment of its own once it
 * has text. Each part is encoded to a temporary file, sent, and written back to the sidecar before
 * the next one starts, so the first failure ends the run without losing earlier answers. The whole
 * transcript is assembled from the sidecar only at the end.
 */
#include "modules/transcription/missing_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "modules/capture/wav_writer.hpp"
#include "modules/transcription/normalize.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

// The parts of the tail count as one part of the whole, so their own progress is not told.
class UntoldProgress final : public EventSink {
  public:
    void emit(std::string_view, const OrderedJson&) override {}
};

// One stretch of the track, encoded exactly, and what `send` made of the encoded file; the
// encoded file is deleted on every way out.
template <typename Send>
Result<Transcript> transcribe_track_stretch(const std::filesystem::path& ffmpeg_dir,
                                            const std::filesystem::path& track, std::size_t number,
                                            const FrameStretch& stretch, Send send) {
    auto encoded = encode_wav_frames(ffmpeg_dir, track, track.parent_path(),
                                     fmt::format("_chunk_{}.ogg", number), stretch);
    if (!encoded) return fail(ErrorKind::TranscriptionError, encoded.error());
    auto transcript = send(*encoded);
    (void)remove_file(*encoded);
    return transcript;
}

// A failed write is only logged: the text stays in the copy in memory and this run goes on, but a
// later call that reads the older sidecar would send the part again.
void keep_transcript_so_far(const std::filesystem::path& track, const LiveSidecar& sidecar) {
    if (auto written = write_live_sidecar(track, sidecar); !written)
        write_diagnostic_line(
            fmt::format("[taliro-companion] cannot keep the transcript so far of {}: {}",
                        track.string(), written.error()));
}

}  // namespace

Result<Transcript> transcribe_missing_parts(EventSink& events,
                                            const std::filesystem::path& ffmpeg_dir,
                                            const TranscriberSettings& settings,
                                            const std::filesystem::path& track, LiveSidecar sidecar,
                                            double limit_mb) {
    const auto layout = capture::read_wav_layout(track);
    if (!layout)
        return fail(ErrorKind::TranscriptionError,
                    fmt::format("Cannot read the recording {}", track.string()));
    const std::uint64_t frames = layout->frame_count();
    // Without segments the tail starts at frame 0 and is the whole track. When the last segment
    // ends at frame 480000 of 640000, the tail is the 160000 frames after it.
    const std::uint64_t tail_first =
        sidecar.segments.empty() ? 0 : sidecar.segments.back().end_frame;

    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < sidecar.segments.size(); ++i)
        if (!sidecar.segments[i].transcript) missing.push_back(i);
    const bool has_tail = frames > tail_first;
    // Two segments without text and a tail make a total of 3, however many uploads the tail is cut
    // into.
    const std::size_t total = missing.size() + (has_tail ? 1 : 0);
    std::size_t done = 0;
    emit_chunk_progress(events, done, total);

    // A segment goes up as one file, without a look at limit_mb; only the tail is held to that
    // limit.
    const auto send_whole = [&](const std::filesystem::path& part) -> Result<Transcript> {
        TALIRO_TRY(auto transcriber, get_transcriber(settings));
        return transcriber->transcribe(part);
    };
    for (const std::size_t i : missing) {
        auto& segment = sidecar.segments[i];
        const FrameStretch stretch{.first_frame = segment.first_frame,
                                   .end_frame = segment.end_frame,
                                   .sample_rate = sidecar.sample_rate};
        auto transcript = transcribe_track_stretch(ffmpeg_dir, track, i + 1, stretch, send_whole);
        // The try is counted whatever came of it, and the sidecar is written before the error is
        // returned, so the count of a failed try is kept as well.
        segment.tries += 1;
        if (transcript) segment.transcript = std::move(*transcript);
        keep_transcript_so_far(track, sidecar);
        if (!transcript) return tl::unexpected(std::move(transcript.error()));
        emit_chunk_progress(events, ++done, total);
    }

    if (has_tail) {
        // What was recorded after the last segment closed, as long as it may be, goes as a file
        // after Stop goes: cut into parts in its pauses when one upload cannot hold it.
        UntoldProgress untold;
        const auto send_as_file = [&](const std::filesystem::path& part) {
            return transcribe_file(untold, ffmpeg_dir, settings, part, limit_mb);
        };
        const FrameStretch stretch{
            .first_frame = tail_first, .end_frame = frames, .sample_rate = layout->sample_rate};
        auto transcript = transcribe_track_stretch(ffmpeg_dir, track, sidecar.segments.size() + 1,
                                                   stretch, send_as_file);
        // A failed tail adds no segment, so a later call finds the same tail start and sends from
        // there again.
        if (!transcript) return tl::unexpected(std::move(transcript.error()));
        // This segment ends at the track's last frame, so a later call with the saved sidecar
        // finds no tail left, and the assembly below takes its text like that of the other
        // segments.
        sidecar.segments.push_back({.first_frame = tail_first,
                                    .end_frame = frames,
                                    .tries = 1,
                                    .transcript = std::move(*transcript)});
        keep_transcript_so_far(track, sidecar);
        emit_chunk_progress(events, ++done, total);
    }

    if (auto transcript = assemble_live_transcript(sidecar)) return *transcript;
    return fail(ErrorKind::InternalError, "A segment of the recording has no transcript");
}

}  // namespace taliro
