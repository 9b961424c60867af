// Each audio operation with its ffmpeg missing, killed mid-run, or failing after it has written
// part of its output: a clear error, no working file left, the user's files untouched, and the
// next call, with a working ffmpeg, succeeds.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "support/audio.hpp"
#include "support/fake_ffmpeg.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::app_dir;
using testing::file_names_in;
using testing::generate_audio;
using testing::read_bytes;
using testing::StandInCloud;
using testing::TempDir;
using testing::TestCore;

// How ffmpeg fails. A missing ffmpeg has no script.
struct Fault {
    std::string name;
    std::optional<std::string> script;
    std::string exit_rendering;
};

// Writes a little into the run's outputs (the last argument, and both files of a split), then
// leaves a line on standard error.
constexpr std::string_view kWritePartialOutput =
    "for a in \"$@\"; do case \"$a\" in *split.mp3) printf partial > \"$a\";; esac; done\n"
    "printf partial > \"${@: -1}\"\n"
    "echo 'Conversion failed!' >&2\n";

const Fault kFaults[] = {
    {"missing", std::nullopt, ""},
    {"killed mid-run", fmt::format("{}kill -KILL $$", kWritePartialOutput), "None"},
    {"exiting 1 after a partial output", fmt::format("{}exit 1", kWritePartialOutput), "Some(1)"},
};

// The files of one area: the user's own folder and the application's temporary directory.
struct Files {
    fs::path user_dir;
    fs::path temp_dir;
    std::string cloud;  // the stand-in's base URL
};

// One audio operation, reached through its command. The fault strikes the first ffmpeg run whose
// arguments hold `step`; every other run goes to the real ffmpeg.
struct Area {
    std::string name;
    std::string step;
    // Script lines that answer some runs themselves before the fault is considered.
    std::string prelude;
    std::function<void(const Files&)> prepare;
    std::function<Settlement(TestCore&, const Files&)> call;
    // The expected errors of a failed run and of a missing ffmpeg: in the messages, {code} is
    // the exit rendering and {missing} the lookup failure.
    struct Expected {
        ErrorKind kind;
        std::string message;
    };
    Expected failed;
    Expected missing;
};

constexpr const char* kTone = "sine=frequency=300:sample_rate=16000:duration=6";

// Transcribes the user's file `name`, cut to fit `limit_mb` when it is larger.
std::function<Settlement(TestCore&, const Files&)> transcribe(std::string name, double limit_mb) {
    return [name, limit_mb](TestCore& core, const Files& files) {
        return core.call("transcribe_audio", {{"provider", "taliro-cloud"},
                                              {"model", "m"},
                                              {"apiKey", "sk-test"},
                                              {"filePath", (files.user_dir / name).string()},
                                              {"maxFileSizeMb", limit_mb},
                                              {"endpoint", files.cloud + "/v1"}});
    };
}

void make_wav(const Files& files) {
    generate_audio(files.user_dir / "talk.wav", kTone, {"-ac", "1", "-c:a", "pcm_s16le"});
}

// Large enough at 256 kbit/s to be cut at small limits, and uploaded as it is.
void make_mp3(const Files& files) {
    generate_audio(files.user_dir / "talk.mp3", kTone,
                   {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "256k"});
}

void make_m4a(const Files& files) {
    generate_audio(files.user_dir / "talk.m4a", kTone, {"-c:a", "aac", "-b:a", "64k"});
}

void make_meeting_tracks(const Files& files) {
    generate_audio(files.temp_dir / "taliro_companion_m.wav", kTone, {"-ac", "1"});
    generate_audio(files.temp_dir / "taliro_companion_s_system.wav", kTone, {"-ac", "2"});
}

void make_mixed_meeting(const Files& files) {
    generate_audio(files.temp_dir / "taliro_companion_x_meeting.m4a", kTone,
                   {"-ac", "2", "-c:a", "aac"});
}

const std::string kLocate = "Couldn't locate bundled ffmpeg: {missing}";
const std::string kProbeLocate = kLocate + ". Try reinstalling Taliro Vault.";

const Area kAreas[] = {
    {.name = "normalisation",
     .step = "_norm.wav",
     .prepare = make_m4a,
     .call = transcribe("talk.m4a", 24),
     .failed = {ErrorKind::TranscriptionError, "ffmpeg exit {code}: Conversion failed!"},
     .missing = {ErrorKind::TranscriptionError, kLocate}},
    {.name = "remux of a file without a duration",
     .step = "_fixed.mp3",
     // The first measurement of the file finds no duration, as with a browser's WebM.
     .prelude = "if [ \"$3\" = -f ] && [[ \"$2\" != *_fixed.* ]]; then\n"
                "  echo '  Duration: N/A, start: 0' >&2; exit 0\n"
                "fi\n",
     .prepare = make_mp3,
     .call = transcribe("talk.mp3", 0.05),
     .failed = {ErrorKind::ChunkingError, "ffmpeg remux failed (exit {code}): Conversion failed!"},
     .missing = {ErrorKind::ChunkingError, kProbeLocate}},
    {.name = "chunk cut",
     .step = "_chunk_2.mp3",
     .prepare = make_mp3,
     .call = transcribe("talk.mp3", 0.05),
     .failed = {ErrorKind::ChunkingError,
                "ffmpeg failed to create chunk 2/5: exit status {code}: Conversion failed!"},
     .missing = {ErrorKind::ChunkingError, kProbeLocate}},
    // A WAV is encoded into the recordings directory first; its working file goes either way.
    {.name = "speech encoding",
     .step = "_norm.ogg",
     .prepare = make_wav,
     .call = transcribe("talk.wav", 24),
     .failed = {ErrorKind::TranscriptionError, "ffmpeg exit {code}: Conversion failed!"},
     .missing = {ErrorKind::TranscriptionError, kLocate}},
    // Normalised, measured, and cut: the chunk already cut and the normalised copy both go.
    {.name = "whole transcription",
     .step = "_chunk_2.wav",
     .prepare = make_m4a,
     .call = transcribe("talk.m4a", 0.05),
     .failed = {ErrorKind::ChunkingError,
                "ffmpeg failed to create chunk 2/5: exit status {code}: Conversion failed!"},
     // The normalisation is the first to need ffmpeg.
     .missing = {ErrorKind::TranscriptionError, kLocate}},
    {.name = "meeting mix",
     .step = "_meeting.partial.m4a",
     .prepare = make_meeting_tracks,
     .call =
         [](TestCore& core, const Files& files) {
             return core.call(
                 "mix_meeting_audio",
                 {{"micPath", (files.temp_dir / "taliro_companion_m.wav").string()},
                  {"systemPath", (files.temp_dir / "taliro_companion_s_system.wav").string()},
                  {"sysLeadMs", 0}});
         },
     .failed = {ErrorKind::TranscriptionError,
                "Failed to merge meeting audio: ffmpeg exit {code}: Conversion failed!"},
     .missing = {ErrorKind::TranscriptionError, "Failed to merge meeting audio: " + kLocate}},
    {.name = "meeting split",
     .step = "_micsplit.mp3",
     .prepare = make_mixed_meeting,
     .call =
         [](TestCore& core, const Files& files) {
             return core.call(
                 "split_meeting_audio",
                 {{"mixedPath", (files.temp_dir / "taliro_companion_x_meeting.m4a").string()}});
         },
     .failed = {ErrorKind::TranscriptionError,
                "Failed to split meeting audio: ffmpeg exit {code}: Conversion failed!"},
     .missing = {ErrorKind::TranscriptionError, "Failed to split meeting audio: " + kLocate}},
};

// A directory with an ffmpeg that fails as `fault` says at `step` and is the real one elsewhere;
// an empty directory for a missing ffmpeg.
class FaultyFfmpeg {
  public:
    FaultyFfmpeg(const Fault& fault, const Area& area) {
        if (!fault.script) return;
        m_fake.emplace(fmt::format("{}case \" $* \" in *'{}'*)\n{}\n;;\nesac\nexec '{}' \"$@\"",
                                   area.prelude, area.step, *fault.script,
                                   (app_dir() / "ffmpeg").string()));
    }
    const fs::path& dir() const { return m_fake ? m_fake->dir() : m_empty.path(); }

  private:
    TempDir m_empty;
    std::optional<testing::FakeFfmpeg> m_fake;
};

// Each file's name and a digest of its bytes: enough to see a change, and short to print when
// a check fails (the files are audio).
std::map<std::string, std::size_t> contents_of(const fs::path& dir) {
    std::map<std::string, std::size_t> contents;
    for (const auto& name : file_names_in(dir))
        contents[name] = std::hash<std::string>{}(read_bytes(dir / name));
    return contents;
}

TEST(FfmpegFaultsTest, EachOperationFailsCleanlyAndTheNextCallWorks) {
    StandInCloud cloud;
    cloud.route("POST", "/v1/audio/transcriptions", {.body = R"({"text":"fine"})"});
    for (const auto& area : kAreas) {
        for (const auto& fault : kFaults) {
            SCOPED_TRACE(area.name + ", ffmpeg " + fault.name);
            TempDir user_dir;
            TestCore core;
            const Files files{user_dir.path(), core.temp_dir(), cloud.base_url()};
            area.prepare(files);
            const auto user_files = contents_of(files.user_dir);
            const auto temp_files = contents_of(files.temp_dir);

            const FaultyFfmpeg ffmpeg(fault, area);
            core.core().context().executable_dir = ffmpeg.dir();
            const auto failed = area.call(core, files);

            const std::string missing = (ffmpeg.dir() / "ffmpeg").string() +
                                        " is not an executable file: No such file or directory";
            const auto& expected = fault.script ? area.failed : area.missing;
            const auto message =
                fmt::format(fmt::runtime(expected.message), fmt::arg("code", fault.exit_rendering),
                            fmt::arg("missing", missing));
            EXPECT_EQ(failed.outcome, Settlement::Outcome::Error);
            EXPECT_EQ(json::parse(failed.body, nullptr, false),
                      json({{"type", error_kind_name(expected.kind)}, {"message", message}}));
            EXPECT_EQ(contents_of(files.user_dir), user_files) << "the user's files changed";
            EXPECT_EQ(contents_of(files.temp_dir), temp_files) << "a working file is left";

            core.core().context().executable_dir = app_dir();
            const auto next = area.call(core, files);
            EXPECT_EQ(next.outcome, Settlement::Outcome::Ok) << next.body;
        }
    }
}

}  // namespace
}  // namespace taliro
