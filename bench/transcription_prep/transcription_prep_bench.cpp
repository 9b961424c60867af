// Times what the core does to a one-hour recording before uploading it — normalise, measure and
// split into chunks — against the same ffmpeg commands run bare, and the chunk cutting against
// one stream copy of the whole file.
// Run it with bench/transcription_prep/run [MINUTES] [RUNS].

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modules/transcription/chunker.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "modules/transcription/normalize.hpp"
#include "platform/child_process.hpp"

namespace fs = std::filesystem;
using namespace taliro;

namespace {

// The upload size limit the page uses by default, in MB.
constexpr double kLimitMb = 24;
// The directory whose ffmpeg the bare runs start; the core's functions are handed the same one.
const fs::path kAppDir = TALIRO_APP_DIR;

// Owns a fresh directory under the system's temporary path and deletes it with everything inside
// when destroyed. Keep it to one object: a copy would delete the directory while the other still
// uses it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "taliro-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
        // path only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Takes the arguments without the program name, waits for the process to end and throws if it
// could not be run or did not succeed, so a failed command never yields a timing.
void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), (kAppDir / "ffmpeg").string());
    const auto result = run_process({.argv = std::move(args)});
    if (!result || !result->succeeded())
        throw std::runtime_error("ffmpeg failed: " +
                                 (result ? result->stderr_data.substr(0, 2000) : result.error()));
}

// Wall-clock time, so the time spent waiting for child processes counts. An exception from the
// work passes through.
double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper of the two middle values: of 1, 2, 3, 4 it returns 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Turns an error result into an exception, which ends the benchmark in main's handler.
template <typename T>
T must(tl::expected<T, std::string> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
}

struct Timings {
    double normalise = 0;
    double probe = 0;
    double cut = 0;
    double total() const { return normalise + probe + cut; }
};

// The core's own path: normalise, then split (which measures first).
Timings through_the_core(const fs::path& input, std::size_t& chunk_count) {
    Timings t;
    NormalizedAudio normalized;
    t.normalise = seconds_of([&] {
        normalized = must(normalize_for_transcription(kAppDir, input, input.parent_path()));
    });
    // The span covers the measuring, the cutting and cleanup_chunks together.
    const double split_seconds = seconds_of([&] {
        auto chunks = must(AudioChunker::split_by_size(kAppDir, normalized.path, kLimitMb));
        // Read before the chunks are moved away on the next line.
        chunk_count = chunks.size();
        AudioChunker::cleanup_chunks(std::move(chunks));
    });
    // The probe inside the split, measured on its own to separate it from the cutting.
    t.probe = seconds_of([&] { must(probe_duration(kAppDir, normalized.path)); });
    // Derived, not timed: a split of 5.0 s with a probe of 0.2 s gives 4.8 s. The probe cancels
    // out in total(), which is therefore normalise plus the whole split.
    t.cut = split_seconds - t.probe;
    fs::remove(normalized.path);
    return t;
}

// The same ffmpeg commands, started directly.
Timings bare_ffmpeg(const fs::path& input, const fs::path& dir, std::size_t chunk_count,
                    double chunk_seconds, double& whole_copy) {
    Timings t;
    const auto wav = dir / "bare_norm.wav";
    t.normalise = seconds_of([&] {
        // 16,000 mono samples of two bytes each make 32,000 bytes a second, about 115 MB for an
        // hour.
        ffmpeg({"-i", input, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y", wav});
    });
    t.probe = seconds_of([&] { must(run_probe(kAppDir, wav)); });
    t.cut = seconds_of([&] {
        // Chunk k starts at (k - 1) * chunk_seconds: with 600 s chunks, the third starts at 1200
        // s. The last one simply ends where the input does.
        for (std::size_t k = 1; k <= chunk_count; ++k)
            ffmpeg({"-ss", format_seconds(static_cast<double>(k - 1) * chunk_seconds), "-t",
                    format_seconds(chunk_seconds), "-i", wav, "-c", "copy", "-y",
                    dir / fmt::format("bare_chunk_{}.wav", k)});
    });
    // Kept out of Timings so that total() covers the same three steps on both sides.
    whole_copy = seconds_of([&] { ffmpeg({"-i", wav, "-c", "copy", "-y", dir / "whole.wav"}); });
    // Removes by name because the directory also holds the input recording, which the next
    // repetition reads again.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("bare_") ||
            entry.path().filename() == "whole.wav")
            fs::remove(entry.path());
    return t;
}

}  // namespace

// With the try around the whole body, the scratch directory is already deleted when the handler
// runs.
int main(int argc, char** argv) try {
    const int minutes = argc > 1 ? std::stoi(argv[1]) : 60;
    const int repetitions = argc > 2 ? std::stoi(argv[2]) : 3;
    ScratchDir dir;
    const auto input = dir.path() / "meeting.m4a";

    std::printf("generating a %d-minute AAC recording...\n", minutes);
    // Shows the message before the long generation even when output is buffered.
    std::fflush(stdout);
    ffmpeg({"-v", "error", "-f", "lavfi", "-i",
            fmt::format("anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration={}",
                        minutes * 60),
            "-c:a", "aac", "-b:a", "64k", "-y", input});

    std::vector<Timings> core_runs, bare_runs;
    std::vector<double> whole_copies;
    std::size_t chunk_count = 0;
    std::uintmax_t wav_size = 0;
    for (int i = 0; i < repetitions; ++i) {
        core_runs.push_back(through_the_core(input, chunk_count));
        // The core run has deleted its normalised file, so an untimed one is made here to work out
        // the chunk count and length the bare run cuts by.
        const auto probe_wav =
            must(normalize_for_transcription(kAppDir, input, input.parent_path()));
        wav_size = fs::file_size(probe_wav.path);
        const auto plan =
            must(plan_chunks(wav_size, must(probe_duration(kAppDir, probe_wav.path)), kLimitMb));
        fs::remove(probe_wav.path);
        double whole = 0;
        bare_runs.push_back(bare_ffmpeg(input, dir.path(), plan.count, plan.chunk_seconds, whole));
        whole_copies.push_back(whole);
    }

    const auto median_of = [](const std::vector<Timings>& runs, double Timings::*part) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*part);
        return median(values);
    };
    // The median of each run's total, which can differ from the sum of the medians printed per
    // step.
    const auto median_total = [](const std::vector<Timings>& runs) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.total());
        return median(values);
    };
    std::printf("input: %d min AAC, %.1f MB; normalised WAV %.1f MB; limit %.0f MB -> %zu chunks\n",
                minutes, static_cast<double>(fs::file_size(input)) / 1e6,
                static_cast<double>(wav_size) / 1e6, kLimitMb, chunk_count);
    std::printf("median of %d runs          core      bare ffmpeg\n", repetitions);
    std::printf("  normalise             %7.2f s   %7.2f s\n",
                median_of(core_runs, &Timings::normalise),
                median_of(bare_runs, &Timings::normalise));
    std::printf("  probe                 %7.2f s   %7.2f s\n",
                median_of(core_runs, &Timings::probe), median_of(bare_runs, &Timings::probe));
    std::printf("  cut all chunks        %7.2f s   %7.2f s\n", median_of(core_runs, &Timings::cut),
                median_of(bare_runs, &Timings::cut));
    std::printf("  total                 %7.2f s   %7.2f s   ratio core/bare %.3f\n",
                median_total(core_runs), median_total(bare_runs),
                median_total(core_runs) / median_total(bare_runs));
    std::printf("one stream copy of the whole WAV: %.2f s (cutting all chunks: %.2f s)\n",
                median(whole_copies), median_of(bare_runs, &Timings::cut));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
}
