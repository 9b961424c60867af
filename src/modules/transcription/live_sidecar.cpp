/*
 * Keeps a track's live transcript as JSON in a file beside it, and joins the segments' texts into
 * one transcript. Writing and removing both take the name from live_sidecar_path, so they mean the
 * same file.
 */
#include "modules/transcription/live_sidecar.hpp"

#include "base/json.hpp"
#include "modules/transcription/pipeline.hpp"
#include "platform/file_io.hpp"

namespace taliro {

std::filesystem::path live_sidecar_path(const std::filesystem::path& track) {
    std::filesystem::path sidecar = track;
    // Appends to the whole file name, extension included, where /= would add a path component.
    sidecar += kLiveSidecarSuffix;
    return sidecar;
}

tl::expected<void, std::string> write_live_sidecar(const std::filesystem::path& track,
                                                   const LiveSidecar& sidecar) {
    const auto written = replace_file(live_sidecar_path(track), to_json_text(to_wire(sidecar)));
    if (!written) return tl::unexpected(written.error().message());
    return {};
}

void remove_live_sidecar(const std::filesystem::path& track) {
    const auto sidecar = live_sidecar_path(track);
    std::filesystem::path half_written = sidecar;
    half_written += ".tmp";
    (void)remove_file(sidecar);
    (void)remove_file(half_written);
}

std::optional<Transcript> assemble_live_transcript(const LiveSidecar& sidecar) {
    std::vector<Transcript> parts;
    std::vector<double> starts;
    for (const auto& segment : sidecar.segments) {
        if (!segment.transcript) return std::nullopt;
        parts.push_back(*segment.transcript);
        // Counted from the track's first frame: frame 1440000 at 48000 a second is 30 s. Each
        // start shares its index with its part.
        starts.push_back(static_cast<double>(segment.first_frame) / sidecar.sample_rate);
    }
    return merge_transcripts(std::move(parts), starts);
}

}  // namespace taliro
