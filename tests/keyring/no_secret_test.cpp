// The installation's key, once registered, goes to the keyring, to the page on request and to
// the cloud over HTTP(S), and nowhere else: not into a file, a diagnostic line or an error text.
// And no setting makes the application accept a server whose certificate it cannot verify.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/secret_store.hpp"
#include "support/audio.hpp"
#include "support/executable.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::StandInAnswer;
using testing::StandInCloud;

// Nothing else in the test data contains this text, so finding it in a file or an output line
// means the key itself got there. It has only letters, digits and hyphens, which JSON leaves
// unescaped, so a plain text search also works on serialized lines.
constexpr const char* kKey = "sk-nosecret-5d1c9e07b3a84f26";

// Throws instead of skipping when the variable is absent, so gtest reports a failure and a run
// without a keyring cannot pass unnoticed. The value is handed to the application through its
// environment map.
std::string session_bus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr)
        throw std::runtime_error("run this suite under tests/services/with-keyring");
    return bus;
}

// Numbers the calls from 1 in list order, and the tests use that number to recognise an answer.
// One call becomes one line such as {"args":{},"cmd":"cloud_get_credential","id":1}. dump()
// escapes line breaks inside strings, so an argument holding "\r\n" still takes up a single line.
std::string request_lines(const std::vector<std::pair<std::string, json>>& calls) {
    std::string lines;
    int id = 0;
    for (const auto& [cmd, args] : calls)
        lines += json{{"id", ++id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    return lines;
}

// Every regular file under `dir` whose bytes hold `needle`.
std::vector<std::string> files_holding(const fs::path& dir, std::string_view needle) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode lets audio and other non-text files be searched byte for byte. The whole
        // file is read into one string, so a match cannot be missed by falling across two blocks.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.find(needle) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Two runs of the application share one root directory and one environment. The first obtains the
// key by registering, and the second has to read it back and spend it on each route. Only then do
// the searches for the key mean anything, since a key that was never used would leave no trace
// either.
TEST(NoSecretTest, TheKeyLeavesNoTraceAfterARegisteredSessionUsesIt) {
    testing::TempDir root;
    StandInCloud cloud;
    cloud.route("POST", "/api/register",
                {.body = json{
                     {"install_id", "inst-nosecret"},
                     {"litellm_key", kKey},
                     {"proxy_base_url", cloud.base_url()},
                     {"default_model",
                      "m"}}.dump()});
    // The keyring is shared with the suite's other tests: a stale key the service refuses makes
    // the first start register whatever ran before.
    ASSERT_TRUE(make_platform_secret_store()->write("com.mervantis.taliro-vault.cloud",
                                                    "litellm_key", "sk-stale"));
    // The 401 comes first and meets the stale key written above. The complete account answer
    // follows it, for the key that registration issued.
    cloud.route("GET", "/api/me",
                std::vector<StandInAnswer>{
                    {.status = 401, .body = R"({"error":{"message":"Unknown key"}})"},
                    {.body = R"({"install_id":"inst-nosecret","spend_display_eur":0,)"
                             R"("max_display_eur":5,"balance_display_eur":5,"currency":"EUR",)"
                             R"("markup_multiplier":1,"default_model":"m","low_balance":false,)"
                             R"("out_of_credit":false})"}});
    // The key is used for success, refusal, garbage and a server fault on every route.
    cloud.route("POST", "/v1/chat/completions",
                std::vector<StandInAnswer>{
                    {.body = R"({"choices":[{"message":{"content":"A summary."}}]})"},
                    {.status = 401, .body = R"({"error":{"message":"Authentication failed"}})"},
                    {.body = "<html>not json</html>"}});
    cloud.route("POST", "/v1/audio/transcriptions",
                std::vector<StandInAnswer>{{.body = R"({"text":"Hello.","segments":[]})"},
                                           {.status = 500, .body = "upstream failed"}});
    cloud.route("POST", "/api/checkout/topup", {.status = 402, .body = "payment required"});
    cloud.route("GET", "/api/portal", {.body = "{\"portal\":"});

    const fs::path audio = root / "tmp" / "taliro_companion_nosecret.wav";
    fs::create_directories(audio.parent_path());
    // Two seconds of mono 16-bit sound at 16000 samples a second is 64,000 bytes of samples, far
    // below the 25 MB limit passed with the call, so size is no reason to refuse the file before
    // it is sent. The directory has to exist before the file is generated.
    testing::generate_audio(audio, "sine=frequency=300:sample_rate=16000:duration=2",
                            {"-ac", "1", "-c:a", "pcm_s16le"});
    // The key travels back in as an ordinary argument, as the page would pass it. The endpoint
    // ends in "/v1", which leads to the "/v1/chat/completions" route set up above.
    const json report = {{"provider", "taliro-cloud"},
                         {"model", "m"},
                         {"apiKey", kKey},
                         {"maxTokens", 100},
                         {"temperature", 0.2},
                         {"systemPrompt", "s"},
                         {"userPrompt", "u"},
                         {"endpoint", cloud.base_url() + "/v1"}};
    const json transcribe = {{"provider", "taliro-cloud"},
                             {"model", "t"},
                             {"apiKey", kKey},
                             {"filePath", audio.string()},
                             {"maxFileSizeMb", 25},
                             {"endpoint", cloud.base_url() + "/v1"}};
    // The line break would start a second header if this value were copied unchanged into the
    // Authorization header. The value still begins with the real key, so an error text that quotes
    // it is caught by the searches below.
    json bad_header = report;
    bad_header["apiKey"] = std::string(kKey) + "\r\nX-Leak: 1";

    const std::map<std::string, std::optional<std::string>> env = {
        {"DBUS_SESSION_BUS_ADDRESS", session_bus()}, {"TALIRO_SIDECAR_BASE", cloud.base_url()}};
    // One start registers; the next finds the key in the keyring and uses it.
    const auto first =
        testing::run_app(root.path(), {"--headless"},
                         request_lines({{"cloud_ensure_registered", json::object()}}), env);
    // Stops here on failure, because without a completed registration the checks on the second run
    // would prove nothing.
    ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
    // cloud_get_credential has to stay first: it gets id 1, the one id whose answer may hold the
    // key. The three plain reports match the three chat answers prepared above.
    const auto run = testing::run_app(root.path(), {"--headless"},
                                      request_lines({{"cloud_get_credential", json::object()},
                                                     {"generate_report", report},
                                                     {"generate_report", report},
                                                     {"generate_report", report},
                                                     {"generate_report", bad_header},
                                                     {"transcribe_audio", transcribe},
                                                     {"transcribe_audio", transcribe},
                                                     {"cloud_create_topup", {{"pack", 1}}},
                                                     {"cloud_open_portal", json::object()},
                                                     {"cloud_status", json::object()}}),
                                      env);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;

    // The key was issued and used: the page got it once, the service saw it as the bearer.
    int errors = 0;
    // A line without an id reads as 0 here, so it is searched for the key like the other answers.
    // The search covers the whole serialized line, whichever member the key might turn up in.
    for (const auto& line : testing::json_lines(run.stdout_data)) {
        if (line.value("id", 0) == 1) {
            EXPECT_EQ(line["ok"]["apiKey"], kKey);
            continue;
        }
        errors += line.contains("error") ? 1 : 0;
        EXPECT_EQ(line.dump().find(kKey), std::string::npos) << line;
    }
    // Refused, garbled and failed answers each made an error text.
    EXPECT_GE(errors, 5) << run.stdout_data;
    // Three plain reports, two transcriptions, the top-up, the portal and the status make eight
    // calls that need the key. The report with the broken key is not counted on, and "at least"
    // leaves room for further requests. Each comparison adds 0 or 1.
    int bearer_uses = 0;
    for (const auto& request : cloud.requests())
        bearer_uses += request.header("Authorization") == std::string("Bearer ") + kKey;
    EXPECT_GE(bearer_uses, 8);

    for (const auto* diagnostics : {&first.stderr_data, &run.stderr_data})
        EXPECT_EQ(diagnostics->find(kKey), std::string::npos) << *diagnostics;
    // Registering must not echo the key at all, so the first run's output is searched whole, with
    // no line exempted.
    EXPECT_EQ(first.stdout_data.find(kKey), std::string::npos) << first.stdout_data;
    // Both processes have ended by now, so nothing is still being written under the root.
    // Comparing with an empty list makes a failure print the paths of the offending files.
    EXPECT_EQ(files_holding(root.path(), kKey), std::vector<std::string>{});
}

// A server with a self-signed certificate, and every knob that loosens TLS checks elsewhere.
TEST(NoSecretTest, NoSettingTurnsOffCertificateChecks) {
    // The result is observed from both ends: the server counts requests that arrive after a
    // completed handshake, and the application's output has to show why each call failed.
    testing::TempDir root;
    const auto made =
        run_process({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              (root / "key.pem").string(), "-out", (root / "cert.pem").string()}});
    // Two failures are told apart: openssl could not be run, or it ran and did not succeed, in
    // which case its own diagnostics are shown.
    ASSERT_TRUE(made && made->succeeded()) << (made ? made->stderr_data : made.error());
    httplib::SSLServer server((root / "cert.pem").c_str(), (root / "key.pem").c_str());
    int reached = 0;
    // Runs before routing, so a request is counted whatever its method or path. The counter is a
    // plain int: the test reads it only after the listener thread has been joined.
    server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.status = 500;
        return httplib::Server::HandlerResponse::Handled;
    });
    // The system picks a free port, and binding comes before the thread starts so that the port is
    // known here. The assertion on it may still return early, because there is no running thread
    // to join yet.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    // The page's own document may say anything; the core reads no setting from it.
    const fs::path config = root / "data" / "com.mervantis.taliro-companion" / "config.json";
    fs::create_directories(config.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // application starts.
    std::ofstream(config) << R"({"verifyTls":false,"insecure":true,"rejectUnauthorized":false})";
    // The two calls reach the server by different settings: registration uses TALIRO_SIDECAR_BASE,
    // while the report uses the endpoint in its arguments.
    const auto run = testing::run_app(root.path(), {"--headless"},
                                      request_lines({{"cloud_ensure_registered", json::object()},
                                                     {"generate_report",
                                                      {{"provider", "taliro-cloud"},
                                                       {"model", "m"},
                                                       {"apiKey", kKey},
                                                       {"maxTokens", 100},
                                                       {"temperature", 0.2},
                                                       {"systemPrompt", "s"},
                                                       {"userPrompt", "u"},
                                                       {"endpoint", base + "/v1"}}}}),
                                      {{"DBUS_SESSION_BUS_ADDRESS", session_bus()},
                                       {"TALIRO_SIDECAR_BASE", base},
                                       {"CURL_SSL_NO_VERIFY", "1"},
                                       {"CURL_INSECURE", "1"},
                                       {"GIT_SSL_NO_VERIFY", "1"},
                                       {"NODE_TLS_REJECT_UNAUTHORIZED", "0"},
                                       {"PYTHONHTTPSVERIFY", "0"},
                                       {"SSL_NO_VERIFY", "1"},
                                       {"TALIRO_INSECURE", "1"}});
    // Stopping and joining come before the assertions. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable would end the whole process.
    server.stop();
    listener.join();

    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
    EXPECT_EQ(reached, 0) << "a request got through the TLS handshake";
    int refused = 0;
    for (const auto& line : testing::json_lines(run.stdout_data)) {
        if (!line.contains("error")) continue;
        ++refused;
        // A server that was simply unreachable would also leave `reached` at 0. The word
        // "certificate" in the error shows that the check itself refused the connection.
        EXPECT_EQ(line["error"]["type"], "NetworkError") << line;
        EXPECT_NE(line.dump().find("certificate"), std::string::npos) << line;
    }
    // One refusal for each of the two calls, so neither may succeed or go unanswered.
    EXPECT_EQ(refused, 2) << run.stdout_data;
}

}  // namespace
}  // namespace taliro
