#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cloud/storage.hpp"
#include "keyring_items.hpp"
#include "support/executable.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::json_lines;
using testing::StandInCloud;

// Runs --headless against the session's Secret Service and the given cloud API base.
ProcessResult run_headless(const std::filesystem::path& root, const std::string& api_base,
                           std::string input = {}) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr)
        throw std::runtime_error("run this suite under tests/services/with-keyring");
    return testing::run_app(root, {"--headless"}, std::move(input),
                            {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TALIRO_SIDECAR_BASE", api_base}});
}

TEST(HeadlessRegistrationTest, RegistersInTheBackgroundAndKeepsTheCredentialInTheKeyring) {
    testing::TempDir root;
    // Another test of the suite may have left the application's key in the shared keyring.
    testing::clear_keyring_service(std::string(cloud::storage::kService));

    // The service cannot be reached: one diagnostic line and the error event, nothing stored.
    const auto offline = run_headless(root.path(), testing::kNoCloud);
    ASSERT_EQ(offline.exit_code, 0) << offline.stderr_data;
    const auto offline_lines = json_lines(offline.stdout_data);
    ASSERT_EQ(offline_lines.size(), 1u) << offline.stdout_data;
    EXPECT_EQ(offline_lines[0]["event"], "cloud-error");
    const std::string display = offline_lines[0]["payload"].get<std::string>();
    EXPECT_EQ(display.rfind("Network error: ", 0), 0u) << display;
    EXPECT_NE(
        offline.stderr_data.find("[cloud] first-launch registration failed: " + display + "\n"),
        std::string::npos)
        << offline.stderr_data;

    StandInCloud cloud;
    cloud.route("POST", "/api/register",
                {.body = R"({"install_id":"inst-e2e","litellm_key":"sk-e2e",)"
                         R"("proxy_base_url":"https://proxy.e2e/","default_model":"m"})"});
    cloud.route("GET", "/api/me",
                {.body = R"({"install_id":"inst-e2e","spend_display_eur":0,"max_display_eur":5,)"
                         R"("balance_display_eur":5,"currency":"EUR","markup_multiplier":1,)"
                         R"("default_model":"m","low_balance":false,"out_of_credit":false})"});

    // First start with the service at TALIRO_SIDECAR_BASE: registration, then the ready event.
    const auto first = run_headless(root.path(), cloud.base_url());
    ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
    EXPECT_EQ(first.stdout_data, "{\"event\":\"cloud-ready\",\"payload\":null}\n");
    auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /api/register");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-e2e");

    // The next start finds the key in the keyring and only asks for the account.
    const auto second = run_headless(root.path(), cloud.base_url(),
                                     R"({"id":1,"cmd":"cloud_get_credential"})"
                                     "\n"
                                     R"({"id":2,"cmd":"cloud_install_id"})"
                                     "\n");
    ASSERT_EQ(second.exit_code, 0) << second.stderr_data;
    std::map<std::string, json> by_id;
    for (const auto& line : json_lines(second.stdout_data))
        by_id[line.contains("event") ? line["event"].get<std::string>() : line["id"].dump()] = line;
    EXPECT_EQ(by_id["1"]["ok"], json({{"apiKey", "sk-e2e"}, {"endpoint", "https://proxy.e2e/v1"}}));
    EXPECT_EQ(by_id["2"]["ok"], "inst-e2e");
    EXPECT_EQ(by_id["cloud-ready"]["payload"], nullptr);
    requests = cloud.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method + " " + requests[2].path, "GET /api/me");
}

}  // namespace
}  // namespace taliro
