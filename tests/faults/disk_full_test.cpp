// The disk filling up while the application saves: a clear error, the file stored before intact,
// no partial or temporary file left, and the next save, with room again, succeeds.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/fake_audio_host.hpp"
#include "support/file_size_limit.hpp"
#include "support/test_core.hpp"
#include "support/wav_file.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FileSizeLimit;
using testing::read_bytes;
using testing::TestCore;

// Room for the small files stored first, not for the large ones saved on the full disk.
constexpr rlim_t kRoom = 4096;
const std::string kLarge(64 * 1024, 'A');

json history_entry(const std::string& summary) {
    return {{"id", "20260102100000_abc"},
            {"createdAt", "2026-01-02T10:00:00Z"},
            {"kind", "mic"},
            {"styleId", "notes"},
            {"styleName", "Notes"},
            {"transcript", "Hallo"},
            {"summary", summary}};
}

// Every file below `dir` with its content.
std::map<std::string, std::string> contents_below(const fs::path& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) contents[entry.path().string()] = read_bytes(entry.path());
    return contents;
}

// One kind of save: `store` puts the earlier file in place with room to spare, `save` calls the
// command with more than there is room for. "{data}" in the error's message stands for the
// application-data directory.
struct Save {
    std::string name;
    std::function<void(TestCore&)> store;
    std::function<Settlement(TestCore&)> save;
    json error;
};

const Save kSaves[] = {
    {"recording",
     [](TestCore& core) {
         testing::write_bytes(core.temp_dir() / "taliro_companion_earlier.webm", "earlier");
     },
     [](TestCore& core) {
         // 48 KiB of zero bytes.
         return core.call("save_temp_audio", {{"audioBase64", kLarge}, {"extension", "webm"}});
     },
     {{"type", "FileWriteError"}, {"message", "Failed to write temp audio file: File too large"}}},
    {"configuration",
     [](TestCore& core) {
         core.ok("save_app_config", {{"configData", R"({"theme":"dark"})"}});
     },
     [](TestCore& core) {
         return core.call("save_app_config", {{"configData", R"({"notes":")" + kLarge + "\"}"}});
     },
     {{"type", "FileWriteError"}, {"message", "Failed to write config.json.tmp: File too large"}}},
    {"history entry",
     [](TestCore& core) {
         core.ok("save_history_entry", {{"entry", history_entry("short")}});
     },
     [](TestCore& core) {
         return core.call("save_history_entry", {{"entry", history_entry(kLarge)}});
     },
     {{"type", "FileWriteError"}, {"message", "Failed to write history entry: File too large"}}},
    {"summary saved over an existing file",
     [](TestCore& core) { testing::write_bytes(core.data_dir() / "summary.md", "# Earlier"); },
     [](TestCore& core) {
         return core.call("write_text_file", {{"path", (core.data_dir() / "summary.md").string()},
                                              {"content", kLarge}});
     },
     {{"type", "FileWriteError"},
      {"message", "Failed to write file '{data}/summary.md': File too large"}}},
    {"recording copy saved over an existing file",
     [](TestCore& core) {
         testing::write_bytes(core.temp_dir() / "taliro_companion_long.webm", kLarge);
         testing::write_bytes(core.data_dir() / "saved.webm", "earlier");
     },
     [](TestCore& core) {
         return core.call(
             "copy_audio_to",
             {{"sourcePath", (core.temp_dir() / "taliro_companion_long.webm").string()},
              {"destPath", (core.data_dir() / "saved.webm").string()}});
     },
     {{"type", "FileWriteError"}, {"message", "Failed to copy recording: File too large"}}},
};

TEST(DiskFullTest, ASaveThatDoesNotFitKeepsTheStoredFileAndLeavesNothingBehind) {
    for (const auto& save : kSaves) {
        SCOPED_TRACE(save.name);
        TestCore core;
        save.store(core);
        const auto root = core.data_dir().parent_path().parent_path();
        const auto before = contents_below(root);

        Settlement failed;
        {
            const FileSizeLimit full_disk(kRoom);
            failed = save.save(core);
        }
        EXPECT_EQ(failed.outcome, Settlement::Outcome::Error);
        auto error = save.error;
        auto message = error["message"].get<std::string>();
        if (const auto at = message.find("{data}"); at != std::string::npos)
            message.replace(at, 6, core.data_dir().string());
        error["message"] = message;
        EXPECT_EQ(json::parse(failed.body, nullptr, false), error);
        EXPECT_EQ(contents_below(root), before);

        const auto next = save.save(core);
        EXPECT_EQ(next.outcome, Settlement::Outcome::Ok) << next.body;
    }
}

// A system-audio capture that fills the disk ends there: stop still answers its file and says
// why it ended, and the WAV keeps what reached the disk with a header that says so.
TEST(DiskFullTest, ACaptureThatFillsTheDiskKeepsAReadableRecording) {
    using namespace std::chrono_literals;
    TestCore core;
    auto host = std::make_shared<testing::FakeAudioHost>();
    core.core().context().system_audio.host = host;
    core.core().context().system_audio.limits = {.start = 5s, .stop = 5s};
    testing::write_bytes(core.temp_dir() / "taliro_companion_earlier.webm", "earlier");

    const std::vector<float> second(2 * 48000, 0.25f);  // one second of stereo
    json stopped;
    fs::path path;
    {
        const FileSizeLimit full_disk(64 * 1024);
        path = core.ok("start_system_audio_capture")["path"].get<std::string>();
        // The stream closes as soon as the capture has seen the failure.
        for (int i = 0; i < 3 && host->deliver(second); ++i) {
        }
        stopped = core.ok("stop_system_audio_capture");
    }
    EXPECT_EQ(stopped["path"], path.string());
    EXPECT_EQ(stopped["endedEarly"]["message"],
              "The recording could not be written any more (File too large), so it was stopped.");
    const auto wav = testing::read_wav(path);
    ASSERT_TRUE(wav) << "the recording so far is not a readable WAV";
    EXPECT_GT(wav->data_size, 0u);
    EXPECT_EQ(wav->riff_size, wav->header_size - 8 + wav->data_size);
    EXPECT_EQ(fs::file_size(path), wav->header_size + wav->data_size);
    EXPECT_EQ(stopped["endedEarly"]["recordedMs"], wav->data_size / 4 / 48);
    EXPECT_EQ(read_bytes(core.temp_dir() / "taliro_companion_earlier.webm"), "earlier");

    core.ok("start_system_audio_capture");
    EXPECT_TRUE(host->deliver(second));
    const auto next = core.ok("stop_system_audio_capture");
    EXPECT_EQ(next["peak"], 0.25);
}

}  // namespace
}  // namespace taliro
