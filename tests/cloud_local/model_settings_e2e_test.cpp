#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "platform/local_cloud_service.hpp"
#include "support/audio.hpp"
#include "support/made_up_track.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"
#include "support/wait_until.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// files_holding searches for exactly these bytes, so the value must be one that no file would hold
// by chance.
constexpr const char* kKey = "sk-models-e2e-4711";
constexpr const char* kTranscriptionsPath = "/v1/audio/transcriptions";

// The files under `root` whose bytes hold `text`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& text) {
    // Each file is read whole and as binary, so text inside a database or log is found too. A file
    // that cannot be opened reads as empty and is not reported.
    std::vector<fs::path> found;
    for (const auto& entry :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        // Sockets and pipes are passed over: opening a pipe that nobody writes to would block the
        // test.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (bytes.str().find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// The application's own chat request through the local service, as a report sends it.
tl::expected<HttpResponse, HttpFailure> summarise(testing::TestCore& core) {
    // The address and key are asked for at each call, so a summary sent after a restart goes to
    // the service now running.
    const json credential = core.ok("cloud_get_credential");
    auto http = HttpClient::create(std::chrono::minutes(1));
    return http->send(
        {.method = HttpMethod::Post,
         .url = credential["endpoint"].get<std::string>() + "/chat/completions",
         .bearer_token = credential["apiKey"].get<std::string>(),
         .body = JsonBody{R"({"model":"claude-x","messages":[{"role":"user","content":"Hi"}]})"}});
}

TEST(ModelSettingsTest, SettingsReachTheRunningServiceWithTheStoredKeyAndTheKeyStaysOutOfFiles) {
    testing::TempDir dir;
    const auto runtime = dir / "runtime";
    fs::create_directories(runtime);
    testing::StandInCloud server;
    server.route("POST", "/v1/chat/completions",
                 {.body = R"({"choices":[{"message":{"content":"From the server."}}]})"});
    testing::TestCore core(StartMode::SingleCall,
                           std::make_unique<LocalCloudService>(LocalCloudServiceOptions{
                               .program = TALIRO_CLOUD_LOCAL_EXECUTABLE, .runtime_dir = runtime}));
    core.ok("cloud_ensure_registered");

    core.ok("store_model_key", {{"group", "summaries"}, {"key", kKey}});
    core.ok("apply_model_settings",
            {{"summaryBaseUrl", server.base_url() + "/v1"}, {"summaryModel", "llama3"}});
    auto answered = summarise(core);
    ASSERT_TRUE(answered) << answered.error().text;
    EXPECT_EQ(answered->status, 200) << answered->text;
    EXPECT_NE(answered->text.find("From the server."), std::string::npos);
    // An assertion that stops the test, because the next lines index the first request. Exactly
    // one also shows that applying the settings sent nothing to the server.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(json::parse(server.requests()[0].body)["model"], "llama3");

    // The key lives in the secret store alone: not in a file of the application, of the
    // service or of the runtime directory, where the control token is the owner's alone.
    EXPECT_TRUE(core.secrets()
                    .inner()
                    .read("com.mervantis.taliro-vault.cloud", "model_key_summaries")
                    ->has_value());
    // Comparing with an empty list, instead of asking whether the result is empty, makes a failure
    // print the paths that hold the key.
    EXPECT_EQ(files_holding(dir.path(), kKey), std::vector<fs::path>{});
    EXPECT_EQ(files_holding(core.data_dir().parent_path(), kKey), std::vector<fs::path>{});
    // A service started without --data keeps its files below XDG_DATA_HOME when that is set, so
    // that tree is searched as well.
    if (const char* data = std::getenv("XDG_DATA_HOME"))
        EXPECT_EQ(files_holding(data, kKey), std::vector<fs::path>{});
    struct stat control {};
    ASSERT_EQ(::stat(LocalCloudService::control_file_in(runtime).c_str(), &control), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(control.st_mode & 0777, 0600u);

    // Back to the built-in summary: the server hears nothing more.
    core.ok("apply_model_settings", json::object());
    answered = summarise(core);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << answered->text;
    EXPECT_EQ(server.requests().size(), 1u);
}

// Two LocalCloudService objects with the same options play two processes that share a runtime
// directory. Replacing the first one gives a fresh service behind the core's back, and one account
// call must be enough to bring the settings back.
TEST(ModelSettingsTest,
     AServiceStartedAgainByAnotherProcessIsGivenTheSettingsAtTheNextAccountCall) {
    testing::TempDir dir;
    const auto runtime = dir / "runtime";
    fs::create_directories(runtime);
    testing::StandInCloud server;
    server.route("POST", "/v1/chat/completions",
                 {.body = R"({"choices":[{"message":{"content":"From the server."}}]})"});
    const auto options =
        LocalCloudServiceOptions{.program = TALIRO_CLOUD_LOCAL_EXECUTABLE, .runtime_dir = runtime};
    // Another process of the user started the service this core uses.
    auto other = std::make_unique<LocalCloudService>(options);
    // Asking for the address is what brings the service up, so it happens before the core exists
    // and the core finds a service already running.
    ASSERT_TRUE(other->base_url());
    testing::TestCore core(StartMode::SingleCall, std::make_unique<LocalCloudService>(options));
    core.ok("cloud_ensure_registered");
    core.ok("apply_model_settings", {{"summaryBaseUrl", server.base_url() + "/v1"}});

    // That process ends, and with it its service; the next one it starts knows no settings.
    other.reset();
    other = std::make_unique<LocalCloudService>(options);
    ASSERT_TRUE(other->base_url());

    core.ok("cloud_status");
    auto answered = summarise(core);
    ASSERT_TRUE(answered) << answered.error().text;
    EXPECT_EQ(answered->status, 200) << answered->text;
    EXPECT_NE(answered->text.find("From the server."), std::string::npos) << answered->text;
}

// A Whisper-compatible stand-in that answers every transcription with its own name.
void answer_as(testing::StandInCloud& server, std::string_view name) {
    // Doubled braces are literal ones to fmt, and {0} is used twice: "first" gives
    // {"text":"first","segments":[{"start":0,"end":1,"text":"first"}]}.
    server.route(
        "POST", kTranscriptionsPath,
        {.body = fmt::format(R"({{"text":"{0}","segments":[{{"start":0,"end":1,"text":"{0}"}}]}})",
                             name)});
}

std::size_t transcriptions_heard(const testing::StandInCloud& server) {
    // Held in a local so that begin and end belong to the same list. Filtering by path leaves out
    // whatever else the server may have been sent.
    const auto requests = server.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [](const testing::RecordedRequest& request) {
                                                      return request.path == kTranscriptionsPath;
                                                  }));
}

// The two servers answer with different names, so the text of a transcript tells which one made
// it. The settings change falls between the two stretches of one recording, the moment when a mix
// of both servers could appear.
TEST(ModelSettingsTest, ARecordingKeepsItsTranscriptionModelUntilItsTranscriptIsIn) {
    testing::TempDir dir;
    const auto runtime = dir / "runtime";
    fs::create_directories(runtime);
    testing::StandInCloud first;
    testing::StandInCloud second;
    answer_as(first, "first");
    answer_as(second, "second");
    testing::TestCore core(StartMode::SingleCall,
                           std::make_unique<LocalCloudService>(LocalCloudServiceOptions{
                               .program = TALIRO_CLOUD_LOCAL_EXECUTABLE, .runtime_dir = runtime}));
    core.ok("cloud_ensure_registered");
    const json credential = core.ok("cloud_get_credential");
    // The fields that the live recording and the later file have in common; each adds its own to a
    // copy.
    const json service = {{"provider", "taliro-cloud"},
                          {"model", "transcribing"},
                          {"apiKey", credential["apiKey"]},
                          {"endpoint", credential["endpoint"]}};
    core.ok("apply_model_settings", {{"transcriptionBaseUrl", first.base_url() + "/v1"}});
    core.ok("apply_live_transcription_settings", {{"enabled", true}});

    // Speech, a pause, speech: the first stretch is sent while recording, the rest at Stop.
    const fs::path track = core.temp_dir() / "taliro_companion_kept_model.wav";
    // 35.5 seconds in all. The half second of silence is where the first stretch can end, leaving
    // the last 15 seconds for the finish call.
    testing::make_track_source(
        dir / "source.wav",
        {{testing::Piece::Noise, 20}, {testing::Piece::Silence, 0.5}, {testing::Piece::Noise, 15}});
    testing::record_track(dir / "source.wav", track);
    json start = service;
    start.update({{"path", track.string()}, {"track", "microphone"}, {"startedAtEpochMs", 1}});
    ASSERT_EQ(core.ok("start_live_transcription", start), true);
    // The change of server must wait until the first stretch has been heard; made earlier, it
    // would not test a recording already under way.
    ASSERT_TRUE(testing::wait_until([&] { return transcriptions_heard(first) == 1; }, 60s));

    // Another server chosen while the recording is transcribed: the recording keeps its own.
    core.ok("apply_model_settings", {{"transcriptionBaseUrl", second.base_url() + "/v1"}});
    const json transcript = core.ok("finish_live_transcription", {{"path", track.string()}});
    // One "first" per stretch, joined by a blank line. The second stretch was sent after the
    // change and still went to the old server.
    EXPECT_EQ(transcript["text"], "first\n\nfirst");
    EXPECT_EQ(transcriptions_heard(second), 0u);

    // Its transcript in, the change has reached the service: the next file goes to the new one.
    const fs::path file = dir / "next.wav";
    testing::generate_audio(file, "sine=frequency=300:sample_rate=16000:duration=2");
    json next = service;
    next.update({{"filePath", file.string()}, {"maxFileSizeMb", 25}});
    EXPECT_EQ(core.ok("transcribe_audio", next)["text"], "second");
    // The same two stretches as before; the next file added nothing here.
    EXPECT_EQ(transcriptions_heard(first), 2u);
}

}  // namespace
}  // namespace taliro
