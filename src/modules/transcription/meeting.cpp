/*
 * Builds the ffmpeg runs that join a meeting's microphone and system tracks into one stereo file
 * or split such a file again, and decides whether the two sources may be deleted after a mix. One
 * signed offset in milliseconds lines the tracks up: it is checked, turned into a trim or a delay
 * in the filter graph, and needed again when the finished mix's length is judged. No state is kept
 * between the calls, so the caller carries the applied offset from the mix to the clean-up.
 */
#include "modules/transcription/meeting.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/ffmpeg_runner.hpp"
#include "platform/file_io.hpp"

namespace taliro {
namespace {

// A mix may end this much earlier than its longest input before the inputs are kept.
constexpr double kMixTolerance = 2.0;

// A mix that cannot be measured counts as 0 seconds and so looks too short beside an input
// measured at more than two seconds, which keeps the sources.
double measured_or_zero(const std::filesystem::path& app_dir, const std::filesystem::path& file) {
    return probe_duration(app_dir, file).value_or(0.0);
}

}  // namespace

std::int64_t plausible_track_offset(std::int64_t sys_lead_ms) {
    if (sys_lead_ms >= -kMaxTrackOffsetMs && sys_lead_ms <= kMaxTrackOffsetMs) return sys_lead_ms;
    write_diagnostic_line(fmt::format(
        "[taliro-vault] meeting mix: implausible track offset {}ms, ignoring", sys_lead_ms));
    return 0;
}

std::string mix_filter_graph(std::int64_t offset_ms) {
    std::string system_prefix;
    // An offset of 1050 ms gives "atrim=start=1.050"; without the padding to three digits it would
    // read 1.50. The asetpts then restarts the trimmed track's clock at zero. An offset of -400 ms
    // gives a delay of 400 ms.
    if (offset_ms > 0)
        system_prefix = fmt::format("atrim=start={}.{:03},asetpts=PTS-STARTPTS,", offset_ms / 1000,
                                    offset_ms % 1000);
    else if (offset_ms < 0)
        system_prefix = fmt::format("adelay=delays={}:all=1,", -offset_ms);
    // Each input is reduced to one channel before the join, so it fills exactly one side. The apad
    // makes the system side endless, which leaves the length to the microphone.
    return "[0:a]aresample=48000,aformat=channel_layouts=mono[mic];[1:a]" + system_prefix +
           "aresample=48000,aformat=channel_layouts=mono,apad[sys];"
           "[mic][sys]join=inputs=2:channel_layout=stereo[out]";
}

tl::expected<void, std::string> mix_to_stereo(const std::filesystem::path& app_dir,
                                              const std::filesystem::path& mic,
                                              const std::filesystem::path& system,
                                              const std::filesystem::path& output,
                                              std::int64_t sys_lead_ms) {
    // An offset replaced by 0 here has to reach consume_meeting_sources as 0 too, or the system
    // track would be judged by a shift the mix never had.
    const auto offset = plausible_track_offset(sys_lead_ms);
    return run_ffmpeg(
        app_dir, {"-i", ffmpeg_path_arg(mic), "-i", ffmpeg_path_arg(system), "-filter_complex",
                  mix_filter_graph(offset), "-map", "[out]", "-shortest", "-c:a", "aac", "-b:a",
                  "192k", "-movflags", "+faststart", "-y", ffmpeg_path_arg(output)});
}

bool mix_is_too_short(double mix_seconds, double longest_input_seconds) {
    // Exactly two seconds short still passes: against 60 s, a mix of 58 s is accepted and one of
    // 57.9 s is not.
    return longest_input_seconds > 0 && mix_seconds + kMixTolerance < longest_input_seconds;
}

void consume_meeting_sources(const std::filesystem::path& app_dir, const std::filesystem::path& mic,
                             const std::filesystem::path& system,
                             const std::filesystem::path& mixed, std::int64_t applied_offset_ms) {
    // With 65 s of system audio, an offset of 5000 ms leaves 60 s on the mix's time line.
    const double system_on_mix =
        measured_or_zero(app_dir, system) - static_cast<double>(applied_offset_ms) / 1000.0;
    const double longest = std::max(measured_or_zero(app_dir, mic), system_on_mix);
    const double mix = measured_or_zero(app_dir, mixed);
    if (mix_is_too_short(mix, longest)) {
        write_diagnostic_line(fmt::format(
            "[taliro-companion] meeting mix is {:.1f}s but the longest input was {:.1f}s — "
            "keeping both source recordings rather than deleting them",
            mix, longest));
        return;
    }
    (void)remove_file(mic);
    (void)remove_file(system);
}

tl::expected<void, std::string> split_channels(const std::filesystem::path& app_dir,
                                               const std::filesystem::path& mixed,
                                               const std::filesystem::path& mic_output,
                                               const std::filesystem::path& system_output) {
    // ffmpeg applies encoding options to the output that follows them, so they are repeated for
    // each output.
    std::vector<std::string> args = {"-y", "-i", ffmpeg_path_arg(mixed), "-filter_complex",
                                     "[0:a]channelsplit=channel_layout=stereo[l][r]"};
    // Both channels are encoded alike, each into its own output.
    for (const auto& [channel, output] : {std::pair{"[l]", mic_output}, {"[r]", system_output}})
        args.insert(args.end(), {"-map", channel, "-ar", "16000", "-c:a", "libmp3lame", "-b:a",
                                 "64k", ffmpeg_path_arg(output)});
    return run_ffmpeg(app_dir, args);
}

}  // namespace taliro
