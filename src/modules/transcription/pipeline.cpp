/*
 * Turns one prepared audio file into one transcript, either with a single upload or by cutting it,
 * sending the pieces in order and joining the answers. transcribe_file picks the route from the
 * file's size and, when that fits, its measured length. Both routes build their provider from the
 * same settings through get_transcriber. On the chunk route, the start times must be read before
 * the chunk list is cleaned up, because merge_transcripts needs them to place the segments.
 */
#include "modules/transcription/pipeline.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/taliro_cloud.hpp"

namespace taliro {
namespace {

// Sends the chunks strictly one after another; the first failure ends the run.
Result<std::vector<Transcript>> transcribe_chunks(EventSink& events,
                                                  const TranscriberSettings& settings,
                                                  const ChunkList& chunks) {
    const std::size_t total = chunks.size();
    std::vector<Transcript> transcripts;
    emit_chunk_progress(events, 0, total);
    for (std::size_t k = 1; k <= total; ++k) {
        const auto& chunk = chunks.paths()[k - 1];
        if (!is_valid_utf8(chunk.native()))
            return fail(ErrorKind::ValidationError, "Invalid chunk path");
        // A new provider for each chunk, since one serves a single transcription. Unusable
        // settings therefore fail at the first chunk, before anything is uploaded.
        TALIRO_TRY(auto transcriber, get_transcriber(settings));
        auto transcript = transcriber->transcribe(chunk);
        if (!transcript) {
            write_diagnostic_line(fmt::format("[taliro-vault] transcription chunk {}/{} failed: {}",
                                              k, total, transcript.error().display()));
            // Transcripts already received are dropped here: the caller gets all chunks or an
            // error, never a part.
            return tl::unexpected(std::move(transcript.error()));
        }
        transcripts.push_back(std::move(*transcript));
        emit_chunk_progress(events, k, total);
    }
    return transcripts;
}

}  // namespace

Result<Transcript> transcribe_file(EventSink& events, const std::filesystem::path& ffmpeg_dir,
                                   const TranscriberSettings& settings,
                                   const std::filesystem::path& file, double limit_mb) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return tl::unexpected(from_io_error(ec));

    // The limit itself still fits. A file that fits goes up whole unless it holds more audio than
    // one upload may; one that ffmpeg cannot measure goes up whole too, for the service to judge.
    std::optional<double> duration;
    // With a limit of 25, a file of 26,214,400 bytes gives exactly 25.0 and passes. The length is
    // measured only then, so a larger file reaches the splitter with `duration` empty.
    if (static_cast<double>(size) / kBytesPerMb <= limit_mb) {
        const auto measured = probe_duration(ffmpeg_dir, file);
        if (!measured || *measured <= kMaxChunkSeconds) {
            TALIRO_TRY(auto transcriber, get_transcriber(settings));
            return transcriber->transcribe(file);
        }
        duration = *measured;
    }

    auto chunks = AudioChunker::split_by_size(ffmpeg_dir, file, limit_mb, duration);
    if (!chunks) return fail(ErrorKind::ChunkingError, chunks.error());
    auto transcripts = transcribe_chunks(events, settings, *chunks);
    // Kept apart, since cleaning up empties the list.
    const std::vector<double> starts = chunks->start_seconds();
    // Comes before the check of the transcripts, so that the chunk files are also removed after a
    // failed upload.
    AudioChunker::cleanup_chunks(std::move(*chunks));
    if (!transcripts) return tl::unexpected(std::move(transcripts.error()));
    return merge_transcripts(std::move(*transcripts), starts);
}

Result<std::unique_ptr<TranscriptionProvider>> get_transcriber(
    const TranscriberSettings& settings) {
    std::optional<std::string> language = settings.language;
    if (language && is_blank(*language)) language.reset();
    if (to_lower_ascii(settings.provider) != "taliro-cloud")
        return fail(ErrorKind::UnknownProvider, settings.provider);
    if (!settings.endpoint || settings.endpoint->empty())
        return fail(ErrorKind::ConfigError,
                    "Taliro Cloud requires an endpoint URL. Set it in Settings → API Keys.");
    // The API key is not checked here; the provider's transcribe() answers a blank one with
    // MissingApiKey before it sends anything.
    return std::make_unique<TaliroCloudTranscriptionProvider>(
        settings.api_key, settings.model, *settings.endpoint, std::move(language),
        settings.time_limit);
}

Transcript merge_transcripts(std::vector<Transcript> chunks,
                             const std::vector<double>& chunk_starts) {
    Transcript merged;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Transcript& chunk = chunks[i];
        if (i > 0) merged.text += "\n\n";
        merged.text += chunk.text;
        // at() throws when `chunk_starts` is shorter than `chunks`. With starts 0 and 600, a
        // segment at 2.5 to 4 s of the second chunk moves to 602.5 to 604 s.
        const double offset = chunk_starts.at(i);
        for (auto& segment : chunk.segments) {
            segment.start += offset;
            segment.end += offset;
            merged.segments.push_back(std::move(segment));
        }
    }
    return merged;
}

void emit_chunk_progress(EventSink& events, std::size_t done, std::size_t total) {
    emit(events, kTranscriptionProgressEvent, TranscriptionProgress{.done = done, .total = total});
}

}  // namespace taliro
