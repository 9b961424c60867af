#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "platform/local_cloud_service.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kKey = "sk-models-e2e-4711";

// The files under `root` whose bytes hold `text`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& text) {
    std::vector<fs::path> found;
    for (const auto& entry :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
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
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(json::parse(server.requests()[0].body)["model"], "llama3");

    // The key lives in the secret store alone: not in a file of the application, of the
    // service or of the runtime directory, where the control token is the owner's alone.
    EXPECT_TRUE(core.secrets()
                    .inner()
                    .read("com.mervantis.taliro-vault.cloud", "model_key_summaries")
                    ->has_value());
    EXPECT_EQ(files_holding(dir.path(), kKey), std::vector<fs::path>{});
    EXPECT_EQ(files_holding(core.data_dir().parent_path(), kKey), std::vector<fs::path>{});
    if (const char* data = std::getenv("XDG_DATA_HOME"))
        EXPECT_EQ(files_holding(data, kKey), std::vector<fs::path>{});
    struct stat control {};
    ASSERT_EQ(::stat(LocalCloudService::control_file_in(runtime).c_str(), &control), 0);
    EXPECT_EQ(control.st_mode & 0777, 0600u);

    // Back to the built-in summary: the server hears nothing more.
    core.ok("apply_model_settings", json::object());
    answered = summarise(core);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << answered->text;
    EXPECT_EQ(server.requests().size(), 1u);
}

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

}  // namespace
}  // namespace taliro
