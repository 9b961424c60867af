/*
 * Checks how an installation gets its cloud account and keeps it. A stored key is tried with GET
 * /api/me; without one, or after a 401 or 404, POST /api/register issues a key, which is stored
 * and then tried in turn. The run starts either as background work of an application core, which
 * signals the page with an event, or through cloud_ensure_registered, which answers its caller.
 * The helpers mark their values with a short suffix, so each stored entry tells which registration
 * it came from.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/registration.hpp"
#include "cloud/storage.hpp"
#include "support/error_printer.hpp"
#include "support/held_file_lock.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/test_core.hpp"

namespace taliro::cloud {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TestCore;

// The order matters, as written_accounts() is compared with this list: first the key, then the
// installation id, then the proxy address.
const std::vector<std::string> kAllAccounts = {"litellm_key", "install_id", "proxy_base_url"};

// Answer to a registration whose values all carry n: registration("2") issues sk-2 and inst-2. The
// proxy address ends in a slash, and the tests expect it to be stored with that slash.
StandInAnswer registration(const std::string& n) {
    return {.body = json{{"install_id", "inst-" + n},
                         {"litellm_key", "sk-" + n},
                         {"proxy_base_url", "https://proxy-" + n + ".example/"},
                         {"default_model", "model-" + n},
                         {"plan", "unknown fields are ignored"}}
                        .dump()};
}

// Account answer for /api/me. It names no proxy address, so a run that reads it has no reason to
// change the stored one.
StandInAnswer account(const std::string& install_id) {
    return {.body = json{
                {"install_id", install_id},
                {"spend_display_eur", 0},
                {"max_display_eur", 10},
                {"balance_display_eur", 10},
                {"currency", "EUR"},
                {"markup_multiplier", 1.2},
                {"default_model", "m"},
                {"low_balance", false},
                {"out_of_credit",
                 false}}.dump()};
}

// An account without an entry stays in the map as nullopt. Comparing whole maps therefore notices
// an entry that is missing or unexpected as well as one with a wrong value.
std::map<std::string, std::optional<std::string>> entries(TestCore& core) {
    std::map<std::string, std::optional<std::string>> found;
    for (const auto& name : kAllAccounts)
        found[name] = core.secrets().inner().read(storage::kService, name).value();
    return found;
}

// Leaves the store as an earlier registration would have, without these writes showing up in
// written_accounts(), so a test can still require that list to be empty.
void seed_entries(TestCore& core, const std::string& n) {
    ASSERT_TRUE(core.secrets().inner().write(storage::kService, "litellm_key", "sk-" + n));
    ASSERT_TRUE(core.secrets().inner().write(storage::kService, "install_id", "inst-" + n));
    ASSERT_TRUE(core.secrets().inner().write(storage::kService, "proxy_base_url", "p-" + n));
}

std::map<std::string, std::optional<std::string>> entries_of(const std::string& n,
                                                             const std::string& proxy) {
    return {{"litellm_key", "sk-" + n}, {"install_id", "inst-" + n}, {"proxy_base_url", proxy}};
}

// Runs the start-up registration to its end and returns what it wrote to standard error.
std::string run_startup_registration(TestCore& core) {
    ::testing::internal::CaptureStderr();
    // The registration runs in the background, so wait_idle has to come before the capture is
    // read; otherwise its message could arrive too late. An empty result then means that the run
    // had nothing to report.
    core.core().start_background_work();
    core.core().wait_idle();
    return ::testing::internal::GetCapturedStderr();
}

TEST(RegistrationTest, FreshInstallationRegistersWritesInOrderAndSignalsReady) {
    StandInCloud cloud;
    cloud.route("POST", "/api/register", registration("new"));
    cloud.route("GET", "/api/me", account("inst-new"));
    TestCore core(StartMode::Application, cloud.base_url());

    EXPECT_EQ(run_startup_registration(core), "");

    // One run makes two requests: the registration goes out without a key, as there is none yet,
    // and the account request follows with the key just issued.
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /api/register");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "GET /api/me");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-new");

    EXPECT_EQ(core.secrets().written_accounts(), kAllAccounts);
    EXPECT_EQ(entries(core), entries_of("new", "https://proxy-new.example/"));
    ASSERT_EQ(core.events().events().size(), 1u);
    // A default-constructed OrderedJson is null, so cloud-ready carries no data, unlike
    // cloud-error, which carries the text to display.
    EXPECT_EQ(core.events().events()[0], std::make_pair(std::string("cloud-ready"), OrderedJson()));
}

// A registration of another process of the user (a second window, or `invoke`) holds the
// lock until its entries are written; this one then uses them instead of registering again.
TEST(RegistrationTest, WaitsForARegistrationOfAnotherProcess) {
    StandInCloud cloud;
    cloud.route("POST", "/api/register", registration("new"));
    cloud.route("GET", "/api/me", account("inst-other"));
    TestCore core(StartMode::Application, cloud.base_url());
    // The lock is taken before the command starts, so the command is certain to find it held.
    testing::HeldFileLock other_process(core.data_dir() / "registration.lock");
    // The command blocks until it gets the lock, so it needs a thread of its own while this one
    // stays free to release the lock.
    auto registered =
        std::async(std::launch::async, [&core] { return core.call("cloud_ensure_registered"); });
    // Half a second without an answer or a request shows that the lock comes before any talk with
    // the service. The key is seeded only after this and is the one used in the end, so the store
    // is read after the wait.
    EXPECT_EQ(registered.wait_for(500ms), std::future_status::timeout);
    EXPECT_TRUE(cloud.requests().empty());

    // Entries first, release second. The other way round the waiting run could find no key yet and
    // register a second time.
    seed_entries(core, "other");
    other_process.release();
    EXPECT_EQ(registered.get().outcome, Settlement::Outcome::Ok);
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/me");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-other");
}

TEST(RegistrationTest, KeyRejectedWith401Or404IsReplacedByANewRegistration) {
    for (const int status : {401, 404}) {
        SCOPED_TRACE(status);
        StandInCloud cloud;
        // The first answer rejects sk-1 and the second accepts the new key, so the expected
        // traffic is account, registration, account.
        cloud.route(
            "GET", "/api/me",
            std::vector<StandInAnswer>{{.status = status, .body = "gone"}, account("inst-2")});
        cloud.route("POST", "/api/register", registration("2"));
        TestCore core(StartMode::Application, cloud.base_url());
        seed_entries(core, "1");

        const auto result = core.ok("cloud_ensure_registered");
        EXPECT_EQ(result["install_id"], "inst-2");

        const auto requests = cloud.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-1");
        EXPECT_EQ(requests[1].path, "/api/register");
        EXPECT_EQ(requests[2].header("Authorization"), "Bearer sk-2");
        EXPECT_EQ(entries(core), entries_of("2", "https://proxy-2.example/"));
        // Only the start-up run signals the page.
        EXPECT_TRUE(core.events().events().empty());
    }
}

TEST(RegistrationTest, AStoredKeyFollowsTheProxyAddressTheServiceNamesNow) {
    struct Case {
        const char* name;
        std::optional<std::string> named_proxy;
        std::string stored_after;
    };
    const std::vector<Case> cases = {
        // The local service restarted on another port: same account, new address.
        {"moved", "http://127.0.0.1:5555", "http://127.0.0.1:5555"},
        {"unchanged", "p-1", "p-1"},
        // A service that does not say keeps the address issued at registration.
        {"silent", std::nullopt, "p-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCloud cloud;
        // Starts from the usual account answer and adds the address only where the row gives one,
        // so the silent row tests a member that is absent, not an empty one.
        auto me = json::parse(account("inst-1").body);
        if (c.named_proxy) me["proxy_base_url"] = *c.named_proxy;
        cloud.route("GET", "/api/me", StandInAnswer{.body = me.dump()});
        TestCore core(StartMode::Application, cloud.base_url());
        seed_entries(core, "1");

        const auto result = core.ok("cloud_ensure_registered");
        EXPECT_EQ(result["install_id"], "inst-1");
        // The page gets the account state alone.
        EXPECT_FALSE(result.contains("proxy_base_url"));
        // A changed address is no reason to register again: one account request is enough, and the
        // key and the installation id stay as they were.
        EXPECT_EQ(cloud.requests().size(), 1u);
        EXPECT_EQ(entries(core), entries_of("1", c.stored_after));
        EXPECT_EQ(core.ok("cloud_get_credential")["endpoint"], c.stored_after + "/v1");
    }
}

TEST(RegistrationTest, OtherAccountFailuresKeepTheEntriesAndReachThePage) {
    struct Case {
        StandInAnswer me;
        std::string display;
    };
    // Only 401 and 404 replace a key. A 403, a 500 and an answer that cannot be decoded say
    // nothing certain about the account, so the stored entries must survive them.
    const std::vector<Case> cases = {
        {{.status = 500, .content_type = "text/plain", .body = "boom"},
         "TaliroCloud API error (500): me: boom"},
        {{.status = 403, .body = R"({"error":{"message":"no"}})"},
         R"(TaliroCloud API error (403): me: {"error":{"message":"no"}})"},
        {{.body = "{}"},
         "Failed to parse response: cloud me response parse error: missing field `install_id`. "
         "Body: {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        StandInCloud cloud;
        cloud.route("GET", "/api/me", c.me);
        // Routed although it must stay unused: a run that did register would succeed here and show
        // up as a further request and as changed entries.
        cloud.route("POST", "/api/register", registration("2"));
        TestCore core(StartMode::Application, cloud.base_url());
        seed_entries(core, "1");

        // The same text goes to two places, to standard error behind a fixed prefix and to the
        // page as the data of cloud-error.
        EXPECT_EQ(run_startup_registration(core),
                  "[cloud] first-launch registration failed: " + c.display + "\n");
        ASSERT_EQ(core.events().events().size(), 1u);
        EXPECT_EQ(core.events().events()[0],
                  std::make_pair(std::string("cloud-error"), OrderedJson(c.display)));
        EXPECT_EQ(cloud.requests().size(), 1u);
        EXPECT_TRUE(core.secrets().written_accounts().empty());
        EXPECT_EQ(entries(core), entries_of("1", "p-1"));
    }
}

TEST(RegistrationTest, RegistrationAnswerWithoutDefaultModelWritesNothing) {
    StandInCloud cloud;
    // The key is present and only default_model is missing. The whole answer has to decode before
    // the first write, so no part of a registration is stored. The expected message leaves out the
    // body, as it holds the key.
    cloud.route("POST", "/api/register",
                {.body = R"({"install_id":"i","litellm_key":"sk-hidden","proxy_base_url":"p"})"});
    TestCore core(StartMode::Application, cloud.base_url());

    const auto error = core.error("cloud_ensure_registered");
    EXPECT_EQ(
        error,
        json({{"type", "ParseError"},
              {"message", "cloud register response parse error: missing field `default_model`"}}));
    EXPECT_TRUE(core.secrets().written_accounts().empty());
    // The single request is the registration itself; after its failure there is no key to try on
    // /api/me.
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST(RegistrationTest, FailedWriteStopsTheLaterWritesAndTheAccountRequest) {
    StandInCloud cloud;
    cloud.route("POST", "/api/register", registration("2"));
    TestCore core(StartMode::Application, cloud.base_url());
    // Fails the second of three writes, so the test can tell what happens before the failure from
    // what happens after it.
    core.secrets().fail_writes("install_id", {SecretStoreError::Stage::Access, "locked"});

    EXPECT_EQ(core.error("cloud_ensure_registered"),
              json({{"type", "ConfigError"},
                    {"message", "keyring write failed for install_id: locked"}}));
    // The list records attempts: install_id is in it although its write failed. proxy_base_url is
    // absent because it was not tried any more.
    EXPECT_EQ(core.secrets().written_accounts(),
              (std::vector<std::string>{"litellm_key", "install_id"}));
    EXPECT_EQ(cloud.requests().size(), 1u);
}

// The service would issue a key that nothing can keep: the next start would register yet
// another installation.
TEST(RegistrationTest, AStoreThatCannotTakeTheKeyStopsTheRegistrationBeforeItIsSent) {
    StandInCloud cloud;
    cloud.route("POST", "/api/register", registration("2"));
    TestCore core(StartMode::Application, cloud.base_url());
    // Makes the check ahead of a write fail, not a write, which is why both the list of writes and
    // the list of requests stay empty. The error has the wording of a failed write of the key all
    // the same.
    core.secrets().fail_write_checks({SecretStoreError::Stage::Access, "locked"});

    EXPECT_EQ(core.error("cloud_ensure_registered"),
              json({{"type", "ConfigError"},
                    {"message", "keyring write failed for litellm_key: locked"}}));
    EXPECT_TRUE(core.secrets().written_accounts().empty());
    EXPECT_TRUE(cloud.requests().empty());
}

TEST(RegistrationTest, StartupFailuresBeforeAnyAnswerReachThePage) {
    struct Case {
        std::string what;
        bool fail_key_read;
        // Only the start of the text is fixed, because the rest of a network error comes from the
        // layers below and can vary.
        std::string display_prefix;
    };
    const std::vector<Case> cases = {
        {"unreachable service", false, "Network error: "},
        {"unreadable key", true,
         "Configuration error: keyring read failed for litellm_key: denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestCore core(StartMode::Application);  // no cloud listens there
        if (c.fail_key_read)
            core.secrets().fail_reads("litellm_key", {SecretStoreError::Stage::Access, "denied"});

        const std::string diagnostics = run_startup_registration(core);
        const auto events = core.events().events();
        // Must end the test if there is no event, as the next lines read events[0].
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "cloud-error");
        const std::string display = events[0].second.get<std::string>();
        EXPECT_EQ(display.rfind(c.display_prefix, 0), 0u) << display;
        // The diagnostic is compared with the text of the event, so both have to agree to the last
        // character even where the table knows only the prefix.
        EXPECT_EQ(diagnostics, "[cloud] first-launch registration failed: " + display + "\n");
        EXPECT_TRUE(core.secrets().written_accounts().empty());
    }
}

TEST(RegistrationTest, InvokeNeverRegisters) {
    StandInCloud cloud;
    TestCore core(StartMode::SingleCall, cloud.base_url());
    // The same two calls lead to a registration on an Application core, so the difference lies in
    // the start mode alone. wait_idle makes the empty lists meaningful, since nothing can still be
    // on its way.
    core.core().start_background_work();
    core.core().wait_idle();
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_TRUE(core.events().events().empty());
}

TEST(RegistrationTest, OverlappingRunsRegisterOnceAndKeepOneRegistrationsEntries) {
    StandInCloud cloud;
    // Slow answers make the runs overlap; later registrations would answer differently.
    cloud.route("POST", "/api/register",
                std::vector<StandInAnswer>{{.body = registration("a").body, .delay = 300ms},
                                           registration("b")});
    // The id any belongs to neither registration. If inst-a is found in the store at the end, it
    // came from the registration answer and not from this one.
    cloud.route("GET", "/api/me", account("any"));
    TestCore core(StartMode::Application, cloud.base_url());

    ::testing::internal::CaptureStderr();
    // Together with the two callers below this makes three runs at once. The one that gets in
    // first registers, and the others have to wait and use its key.
    core.core().start_background_work();
    std::vector<std::thread> callers;
    // Sized before the threads start and left alone while they run, because each thread holds a
    // reference to its own element and a growing vector would move the elements away.
    std::vector<Settlement> settlements(2);
    for (auto& settlement : settlements)
        callers.emplace_back([&] { settlement = core.call("cloud_ensure_registered"); });
    // The joins come before settlements is read, as the threads write to it. wait_idle then covers
    // the start-up run, which has no thread here to join.
    for (auto& caller : callers) caller.join();
    core.core().wait_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    for (const auto& settlement : settlements)
        EXPECT_EQ(settlement.outcome, Settlement::Outcome::Ok) << settlement.body;
    int registrations = 0;
    // The comparison adds 0 or 1, so this counts the registrations among all requests; the runs
    // may each ask for the account besides.
    for (const auto& request : cloud.requests()) registrations += request.path == "/api/register";
    EXPECT_EQ(registrations, 1);
    // All three entries have to carry the suffix a. A mix such as sk-a beside inst-b would mean
    // that two registrations had written over each other.
    EXPECT_EQ(entries(core), entries_of("a", "https://proxy-a.example/"));
}

}  // namespace
}  // namespace taliro::cloud
