/*
 * Turns raw samples into stretches of speech in four steps. Loudness is measured per 10 ms frame,
 * frames above a threshold taken from the recording itself are joined into runs, overlong runs are
 * cut, and the runs are padded and scaled back to samples. SampleRange counts frames in all the
 * helpers and becomes samples in the last step of split_at_pauses.
 */
#include "cloud_local/pauses.hpp"

#include <algorithm>
#include <cmath>

#include "cloud_local/audio_decoding.hpp"

namespace taliro::cloud_local {
namespace {

constexpr std::size_t kFrame = kSampleRate / 100;  // 10 ms
constexpr std::size_t kMinPauseFrames = 40;
constexpr std::size_t kMinSpeechFrames = 8;
constexpr std::size_t kPaddingFrames = 20;
constexpr std::size_t kLongestFrames = 2000;
// A forced cut falls at least 10 s and less than 20 s after the start of its run.
constexpr std::size_t kShortestCutFrames = 1000;
// Quieter than this (dB over one sample step) is silence whatever the background.
constexpr double kSilenceDb = 30;
constexpr double kMinContrastDb = 6;

std::vector<double> frame_energies(std::span<const std::int16_t> samples) {
    std::vector<double> energies(samples.size() / kFrame);
    for (std::size_t f = 0; f < energies.size(); ++f) {
        double sum = 0;
        for (std::size_t i = f * kFrame; i < (f + 1) * kFrame; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        // The added 1 keeps log10 defined for digital silence, which gives 0 dB. Samples after the
        // last full frame are not measured.
        energies[f] = 10 * std::log10(sum / kFrame + 1);
    }
    return energies;
}

// Takes a copy because nth_element reorders it. The input must not be empty, or size() - 1 wraps
// around.
double percentile(std::vector<double> values, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

// Frame runs [begin, end) of speech, with short pauses inside a run bridged.
std::vector<SampleRange> speech_runs(const std::vector<double>& energies) {
    const double floor = percentile(energies, 0.1);
    const double peak = percentile(energies, 0.95);
    // With floor 35 and peak 75 the candidates are 41, 49 and 30, so frames above 49 dB count as
    // speech.
    const double threshold =
        std::max({floor + kMinContrastDb, floor + 0.35 * (peak - floor), kSilenceDb});
    std::vector<SampleRange> runs;
    for (std::size_t f = 0; f < energies.size(); ++f) {
        if (energies[f] <= threshold) continue;
        // The difference is the number of quiet frames since the run: 39 are bridged, 40 start a
        // new run.
        if (!runs.empty() && f - runs.back().end < kMinPauseFrames)
            runs.back().end = f + 1;
        else
            runs.push_back({f, f + 1});
    }
    // Done after bridging, so syllables that are short on their own survive as part of a longer
    // run.
    std::erase_if(runs, [](const SampleRange& r) { return r.end - r.begin < kMinSpeechFrames; });
    return runs;
}

// Cuts runs longer than the longest utterance at the quietest frame of their allowed window.
std::vector<SampleRange> cut_long_runs(const std::vector<SampleRange>& runs,
                                       const std::vector<double>& energies) {
    std::vector<SampleRange> out;
    for (SampleRange run : runs) {
        while (run.end - run.begin > kLongestFrames) {
            // The run is longer than kLongestFrames, so the window lies inside it and something is
            // left after the cut.
            const auto first =
                energies.begin() + static_cast<std::ptrdiff_t>(run.begin + kShortestCutFrames);
            const auto last =
                energies.begin() + static_cast<std::ptrdiff_t>(run.begin + kLongestFrames);
            const auto cut =
                static_cast<std::size_t>(std::min_element(first, last) - energies.begin());
            out.push_back({run.begin, cut});
            run.begin = cut;
        }
        out.push_back(run);
    }
    return out;
}

}  // namespace

std::vector<SampleRange> split_at_pauses(std::span<const std::int16_t> samples) {
    const auto energies = frame_energies(samples);
    if (energies.empty()) return {};
    const auto runs = cut_long_runs(speech_runs(energies), energies);

    // Padding keeps the soft edges of words, without reaching into the neighbouring stretch.
    std::vector<SampleRange> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Separate runs are at least 40 frames apart, so 20 frames of padding on each side fit.
        // Pieces of a cut run touch, and there the midpoint is the cut itself, which keeps padding
        // from overlapping.
        const std::size_t low = i == 0 ? 0 : (runs[i - 1].end + runs[i].begin) / 2;
        const std::size_t high =
            i + 1 == runs.size() ? energies.size() : (runs[i].end + runs[i + 1].begin) / 2;
        const std::size_t begin =
            std::max(low, runs[i].begin - std::min(runs[i].begin, kPaddingFrames));
        const std::size_t end = std::min(high, runs[i].end + kPaddingFrames);
        out.push_back({begin * kFrame, std::min(samples.size(), end * kFrame)});
    }
    return out;
}

}  // namespace taliro::cloud_local
