#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.hpp"
#include "error/taliro_error.hpp"
#include "modules/transcription/taliro_cloud.hpp"
#include "modules/transcription/transcription_provider.hpp"

namespace taliro {

// Which service transcribes, and how: the arguments of a transcription that every chunk of one
// file is sent with.
struct TranscriberSettings {
    std::string provider;  // only "taliro-cloud" (any letter case) is known
    std::string api_key;
    std::string model;  // passed to the service unchanged
    std::optional<std::string> endpoint;
    std::optional<std::string> language;
    // The whole time each upload may take.
    std::chrono::milliseconds time_limit = kUploadTimeLimit;
};

// Emitted as the chunks of a file are transcribed.
struct TranscriptionProgress {
    std::size_t done = 0;
    std::size_t total = 0;

    static constexpr auto kWire =
        wire_record("TranscriptionProgress", field("done", &TranscriptionProgress::done),
                    field("total", &TranscriptionProgress::total));
};
inline constexpr Event<TranscriptionProgress> kTranscriptionProgressEvent{"transcription-progress"};

// Transcribes a prepared (normalised) file: whole when it fits `limit_mb` (MB of 1,048,576
// bytes) and kMaxChunkSeconds, otherwise in chunks cut beside it and sent one after another, with a
// "transcription-progress" event before the first and after each. Chunk files are removed on
// every way out; the file itself is never touched. Chunks are cut by the ffmpeg in `ffmpeg_dir`.
Result<Transcript> transcribe_file(EventSink& events, const std::filesystem::path& ffmpeg_dir,
                                   const TranscriberSettings& settings,
                                   const std::filesystem::path& file, double limit_mb);

// A new provider for one file. A language of white space only is left out.
Result<std::unique_ptr<TranscriptionProvider>> get_transcriber(const TranscriberSettings& settings);

// Chunk transcripts on one time line: each chunk's segments are shifted by where that chunk begins
// in the recording (`chunk_starts`, seconds, one per chunk), and the texts are joined by a blank
// line. The chunks' own segment ends would not do: silence at the end of a chunk, or a chunk
// without segments, would pull all later text earlier.
Transcript merge_transcripts(std::vector<Transcript> chunks,
                             const std::vector<double>& chunk_starts);

// Tells every listener that `done` of `total` chunks are transcribed.
void emit_chunk_progress(EventSink& events, std::size_t done, std::size_t total);

}  // namespace taliro
