/*
 * Makes test audio from a list of pieces and plays it into a WAV track the way a capture would.
 * make_track_source turns the pieces into one FFmpeg filter graph and has it rendered to a file.
 * record_track reads such a file and writes it second by second through the capture's own writer,
 * so that a test can act between seconds while the track is still open.
 */
#include "support/made_up_track.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "modules/capture/wav_writer.hpp"
#include "support/audio.hpp"
#include "support/wav_file.hpp"

namespace taliro::testing {
namespace {

// One chain of the graph with its output labelled by index: 1.5 seconds of noise as the first
// piece becomes `anoisesrc=c=pink:a=0.5:r=16000:d=1.500[p0]`.
std::string piece_source(const Piece& piece, int rate, std::size_t index) {
    const std::string length = fmt::format("{:.3f}", piece.seconds);
    std::string source;
    switch (piece.kind) {
        case Piece::Noise:
            source = fmt::format("anoisesrc=c=pink:a=0.5:r={}:d={}", rate, length);
            break;
        case Piece::Soft:
            source = fmt::format("anoisesrc=c=pink:a=0.05:r={}:d={}", rate, length);
            break;
        case Piece::Tone:
            source = fmt::format("sine=f=220:sample_rate={}:d={},volume=0.25", rate, length);
            break;
        // anullsrc is cut to length by atrim, since its silence would otherwise go on without end.
        case Piece::Silence:
            source = fmt::format("anullsrc=r={}:cl=mono,atrim=duration={}", rate, length);
            break;
    }
    return fmt::format("{}[p{}]", source, index);
}

}  // namespace

void make_track_source(const std::filesystem::path& output, const std::vector<Piece>& pieces,
                       int rate, int channels) {
    std::string graph;
    std::string inputs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        graph += piece_source(pieces[i], rate, i) + ";";
        inputs += fmt::format("[p{}]", i);
    }
    // Two pieces end the graph with `[p0][p1]concat=n=2:v=0:a=1[out0]`: two inputs, no video, one
    // audio stream. The labels must come in the order of the pieces, which is the order they are
    // heard in.
    graph += fmt::format("{}concat=n={}:v=0:a=1[out0]", inputs, pieces.size());
    generate_audio(output, graph, {"-ac", std::to_string(channels), "-c:a", "pcm_s16le"});
}

std::uint64_t record_track(const std::filesystem::path& source, const std::filesystem::path& track,
                           const std::function<void()>& after_second,
                           std::optional<std::uint64_t> started_at_epoch_ms) {
    const auto wav = read_wav(source);
    if (!wav) throw std::runtime_error("cannot read " + source.string());
    auto writer = capture::WavWriter::create(
        track, {.channels = wav->channels, .sample_rate = wav->sample_rate});
    if (!writer) throw std::runtime_error(writer.error());
    // stamp_start, write_sample and sync return something that tests true on failure, whereas
    // finalize tests true on success.
    if (started_at_epoch_ms && writer->stamp_start(*started_at_epoch_ms))
        throw std::runtime_error("cannot stamp " + track.string());
    // Samples of all channels are interleaved, so a second of 16 kHz stereo is 32000 of them.
    const std::size_t second = std::size_t{wav->sample_rate} * wav->channels;
    for (std::size_t at = 0; at < wav->samples.size(); at += second) {
        // The last step may be shorter: 40000 mono samples at 16 kHz go out as 16000, 16000 and
        // 8000, with three calls of after_second.
        const std::size_t until = std::min(at + second, wav->samples.size());
        for (std::size_t i = at; i < until; ++i)
            if (writer->write_sample(wav->samples[i]))
                throw std::runtime_error("cannot write " + track.string());
        // Comes before after_second, so that the callback finds this second already in the file.
        if (writer->sync()) throw std::runtime_error("cannot write " + track.string());
        if (after_second) after_second();
    }
    if (!writer->finalize()) throw std::runtime_error("cannot close " + track.string());
    return wav->samples.size() / wav->channels;
}

}  // namespace taliro::testing
