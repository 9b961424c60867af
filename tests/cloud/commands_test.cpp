#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud/endpoints.hpp"
#include "cloud/storage.hpp"
#include "support/executable.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro::cloud {
namespace {

using nlohmann::json;
using testing::StandInCloud;
using testing::TestCore;

// What the commands that need the service answer while no key is stored. cloud_get_credential and
// cloud_install_id answer null in that state instead of failing.
const json kNotRegistered = {{"type", "ConfigError"}, {"message", "not_registered"}};

// Writes to the inner store, so a seeded entry does not appear in written_accounts(), which stays
// a list of what the commands wrote. A failing ASSERT_TRUE leaves only this helper, and the
// calling test goes on.
void seed(TestCore& core, std::string_view account, std::string_view value) {
    ASSERT_TRUE(core.secrets().inner().write(storage::kService, account, value));
}

TEST(CloudCommandsTest, BeforeRegistrationNothingGoesToTheNetwork) {
    StandInCloud cloud;
    TestCore core(StartMode::SingleCall, cloud.base_url());
    EXPECT_EQ(core.error("cloud_status"), kNotRegistered);
    EXPECT_EQ(core.error("cloud_create_topup", {{"pack", 1}}), kNotRegistered);
    EXPECT_EQ(core.error("cloud_open_portal"), kNotRegistered);
    EXPECT_EQ(core.ok("cloud_get_credential"), nullptr);
    EXPECT_EQ(core.ok("cloud_install_id"), nullptr);
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_TRUE(core.secrets().written_accounts().empty());
}

TEST(CloudCommandsTest, CredentialAndInstallIdComeFromTheStoreAlone) {
    TestCore core;  // no cloud listens: these commands must not need one
    // An empty key still counts as a stored one: the answer is a credential with an empty apiKey,
    // not null. The proxy address has no entry yet, so kDefaultProxyBase stands in for it.
    seed(core, "litellm_key", "");
    EXPECT_EQ(core.ok("cloud_get_credential"),
              json({{"apiKey", ""}, {"endpoint", std::string(kDefaultProxyBase) + "/v1"}}));
    EXPECT_EQ(core.ok("cloud_install_id"), nullptr);

    seed(core, "litellm_key", "sk-1");
    seed(core, "proxy_base_url", "https://proxy.example//");
    seed(core, "install_id", "inst-1");
    // call() gives the body as text, so this comparison covers the order of the members, which
    // nlohmann::json objects do not keep.
    const auto credential = core.call("cloud_get_credential");
    EXPECT_EQ(credential.body, R"({"apiKey":"sk-1","endpoint":"https://proxy.example/v1"})");
    EXPECT_EQ(core.ok("cloud_install_id"), "inst-1");
}

TEST(CloudCommandsTest, StatusAnswersTheAccountAndNeverRegisters) {
    StandInCloud cloud;
    // Answers are handed out in order, one for each request: the first cloud_status gets the
    // account, the second the 401. The amounts are sent as integers and new_field is unknown, so
    // the reply must show 2.0 and leave that field out.
    cloud.route("GET", "/api/me",
                std::vector<testing::StandInAnswer>{
                    {.body = R"({"install_id":"inst-1","spend_display_eur":2,"max_display_eur":5,)"
                             R"("balance_display_eur":3,"currency":"EUR","markup_multiplier":1,)"
                             R"("default_model":"m","low_balance":true,"out_of_credit":false,)"
                             R"("new_field":{}})"},
                    {.status = 401, .body = "revoked"}});
    TestCore core(StartMode::SingleCall, cloud.base_url());
    seed(core, "litellm_key", "sk-1");

    const auto status = core.call("cloud_status");
    EXPECT_EQ(status.body,
              R"({"install_id":"inst-1","spend_display_eur":2.0,"max_display_eur":5.0,)"
              R"("balance_display_eur":3.0,"currency":"EUR","markup_multiplier":1.0,)"
              R"("default_model":"m","low_balance":true,"out_of_credit":false})");
    // A refused key is reported and left alone. The checks below show it: both requests went to
    // /api/me, and nothing was written to the store.
    EXPECT_EQ(core.error("cloud_status"),
              json({{"type", "ApiError"},
                    {"message",
                     {{"provider", "TaliroCloud"}, {"status", 401}, {"message", "me: revoked"}}}}));

    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/api/me");
        EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
    }
    EXPECT_TRUE(core.secrets().written_accounts().empty());
}

TEST(CloudCommandsTest, TopUpAndPortalSendTheKeyAndReturnTheirRecords) {
    StandInCloud cloud;
    cloud.route("POST", "/api/checkout/topup",
                {.body = R"({"session_id":"cs_1","checkout_url":"https://pay/1","x":1})"});
    cloud.route("GET", "/api/portal", {.body = R"({"portal_url":"https://portal/1"})"});
    TestCore core(StartMode::SingleCall, cloud.base_url());
    seed(core, "litellm_key", "sk-1");

    // Pack 0 is a number like any other and must reach the service as pack=0, not be taken for a
    // missing argument. The reply has the members in the order of the record and without the
    // unknown x.
    EXPECT_EQ(core.call("cloud_create_topup", {{"pack", 0}}).body,
              R"({"checkout_url":"https://pay/1","session_id":"cs_1"})");
    EXPECT_EQ(core.call("cloud_open_portal").body, R"({"portal_url":"https://portal/1"})");

    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path + "?" + requests[0].query,
              "POST /api/checkout/topup?pack=0");
    // The pack travels in the query alone, so this POST has an empty body.
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "GET /api/portal");
    for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
}

TEST(CloudCommandsTest, TopUpAndPortalFailuresCarryTheirLabel) {
    StandInCloud cloud;
    // The first answer passes by its status and fails when decoded, as session_id is missing; the
    // second fails by its status. The same call therefore gives a ParseError and then an ApiError.
    cloud.route("POST", "/api/checkout/topup",
                std::vector<testing::StandInAnswer>{{.body = R"({"checkout_url":"https://pay"})"},
                                                    {.status = 400, .body = "unknown pack"}});
    cloud.route("GET", "/api/portal", {.body = R"({"url":"https://portal"})"});
    TestCore core(StartMode::SingleCall, cloud.base_url());
    seed(core, "litellm_key", "sk-1");

    EXPECT_EQ(core.error("cloud_create_topup", {{"pack", 9}}),
              json({{"type", "ParseError"},
                    {"message",
                     "cloud checkout/topup response parse error: missing field `session_id`. Body: "
                     R"({"checkout_url":"https://pay"})"}}));
    EXPECT_EQ(core.error("cloud_create_topup", {{"pack", 9}}),
              json({{"type", "ApiError"},
                    {"message",
                     {{"provider", "TaliroCloud"},
                      {"status", 400},
                      {"message", "checkout/topup: unknown pack"}}}}));
    EXPECT_EQ(core.error("cloud_open_portal"),
              json({{"type", "ParseError"},
                    {"message",
                     "cloud portal response parse error: missing field `portal_url`. "
                     R"(Body: {"url":"https://portal"})"}}));
}

TEST(CloudCommandsTest, StoreReadFailuresAreReturnedAsTheyAre) {
    // Pairs a command with the account whose read fails. cloud_get_credential is listed twice
    // because it reads two entries, and a failure of either one has to reach the caller.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cloud_status", "litellm_key"},         {"cloud_ensure_registered", "litellm_key"},
        {"cloud_get_credential", "litellm_key"}, {"cloud_get_credential", "proxy_base_url"},
        {"cloud_install_id", "install_id"},      {"cloud_create_topup", "litellm_key"},
        {"cloud_open_portal", "litellm_key"},
    };
    for (const auto& [command, account] : cases) {
        SCOPED_TRACE(command + " " + account);
        // A core for each row keeps the failing account of one row out of the next.
        TestCore core;
        // Without a stored key cloud_get_credential would answer null and not reach the read of
        // proxy_base_url, which is the one that fails in its second row.
        seed(core, "litellm_key", "sk-1");
        core.secrets().fail_reads(account, {SecretStoreError::Stage::Access, "access denied"});
        // pack goes to each command so that one call fits the whole table; the commands without a
        // use for it must still get as far as the read.
        EXPECT_EQ(core.error(command, {{"pack", 1}}),
                  json({{"type", "ConfigError"},
                        {"message", "keyring read failed for " + account + ": access denied"}}));
    }
}

TEST(CloudCommandsTest, WithoutASecretServiceCommandsAnswerTheReadFailure) {
    testing::TempDir root;
    // Even a failed command prints its error as JSON on standard output, and the exit code 1 marks
    // the failure.
    const auto result = testing::run_app(root.path(), {"invoke", "cloud_install_id"});
    EXPECT_EQ(result.exit_code, 1);
    const auto error = json::parse(result.stdout_data);
    EXPECT_EQ(error["type"], "ConfigError");
    // rfind with position 0 is a test for a prefix. The text after it comes from the platform and
    // can differ between machines, so it is left open and only printed on failure.
    EXPECT_EQ(error["message"].get<std::string>().rfind("keyring read failed for install_id: ", 0),
              0u)
        << error;
}

}  // namespace
}  // namespace taliro::cloud
