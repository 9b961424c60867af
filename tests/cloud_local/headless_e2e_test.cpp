/*
 * Runs the real application without a window against a real service process, and checks
 * registration, credentials, transcription, reports and charges from end to end. Every step is a
 * separate start of the application: requests go in as JSON lines, and the answers come back as a
 * map. What a later step relies on therefore has to survive in the keyring, under the test's root
 * directory or in the service's ledger. The first start sends no requests and lets the start-up
 * registration finish, and later starts use the account it made.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cloud_local/tariff.hpp"
#include "support/executable.hpp"
#include "support/local_cloud_process.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kSpeech =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";

// One start of the application with --headless against the service; the answers by id.
std::map<std::string, json> run_headless(const fs::path& root, const std::string& base,
                                         const std::vector<json>& requests) {
    // The variable can be unset, and a null pointer must not be turned into a string, so this is
    // checked before the environment for the application is built.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr)
        throw std::runtime_error("run this suite under tests/services/with-keyring");
    std::string input;
    // One JSON object per line. An empty list gives empty input, so the application does its
    // start-up work and ends.
    for (const auto& request : requests) input += request.dump() + "\n";
    const auto run =
        testing::run_app(root, {"--headless"}, input,
                         {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TALIRO_SIDECAR_BASE", base}});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    std::map<std::string, json> answers;
    // Events are filed under their name and other lines under their id as JSON text, so the answer
    // to id 1 is found at "1". A string id would keep its quotes in the key. If two lines share a
    // key, the later one replaces the earlier.
    for (const auto& line : testing::json_lines(run.stdout_data))
        answers[line.contains("event") ? line["event"].get<std::string>() : line["id"].dump()] =
            line;
    return answers;
}

// A transcribe_audio request for the English speech file, with the page's credential.
json transcribe_speech(int id, const json& credential) {
    // The credential must be an object holding apiKey and endpoint, because reading a missing key
    // from a const json is undefined behaviour. The callers assert is_object() before they get
    // here.
    return {{"id", id},
            {"cmd", "transcribe_audio"},
            {"args",
             {{"provider", "taliro-cloud"},
              {"model", "transcribing"},
              {"apiKey", credential["apiKey"]},
              {"filePath", kSpeech.string()},
              {"maxFileSizeMb", 24},
              {"endpoint", credential["endpoint"]},
              {"language", "en"}}}};
}

// Listens on `port` of 127.0.0.1 until destroyed, as another program holding it would.
class HeldPort {
  public:
    // Close-on-exec keeps the descriptor out of the processes the test starts later; an inherited
    // copy would hold the port after this object is gone.
    explicit HeldPort(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connections the service has just closed can linger in TIME_WAIT on this port, and
        // without SO_REUSEADDR the bind could fail because of them.
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Binding alone is not enough: on Linux another socket that also sets SO_REUSEADDR could
        // still bind the port until this one listens. A failed socket() ends here as well, since
        // bind refuses the descriptor -1.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 1) != 0)
            throw std::runtime_error("cannot hold port " + std::to_string(port));
    }
    // Copying is ruled out because two objects would close the same descriptor.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort() { ::close(m_fd); }

  private:
    int m_fd;
};

// The ledger directory stays the same while the port changes, so the account must be recognised by
// what was stored and not by the address it was registered at.
TEST(LocalCloudHeadlessTest, TranscriptionsFollowTheServiceToAnotherPortOnTheSameAccount) {
    if (!fs::exists(kSpeech)) GTEST_SKIP() << "install the Debian package pocketsphinx-testdata";
    testing::TempDir root;
    const auto ledger = root.path() / "service-data";
    std::string first_base, install_id;
    {
        // The service lives in this block so that it has ended, and its port is free, before
        // HeldPort binds that port.
        taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, ledger);
        first_base = service.base_url();
        auto answers = run_headless(root.path(), first_base, {});
        ASSERT_TRUE(answers.contains("cloud-ready"));
        answers = run_headless(root.path(), first_base, {{{"id", 1}, {"cmd", "cloud_install_id"}}});
        install_id = answers["1"]["ok"];
    }

    // The service's old port is taken by another program by the time it starts again.
    HeldPort taken(taliro::testing::port_of(first_base));
    taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE, ledger);
    // The rest of the test means nothing if the service came back on its old port, so it stops
    // here in that case.
    ASSERT_NE(service.base_url(), first_base);
    auto answers = run_headless(root.path(), service.base_url(), {});
    ASSERT_TRUE(answers.contains("cloud-ready"));
    answers = run_headless(root.path(), service.base_url(),
                           {{{"id", 2}, {"cmd", "cloud_get_credential"}}});
    const json credential = answers["2"]["ok"];
    ASSERT_TRUE(credential.is_object()) << answers["2"].dump();
    // The credential must name the new port; the address from the first registration would lead to
    // the program now holding the old one.
    EXPECT_EQ(credential["endpoint"], service.base_url() + "/v1");

    answers =
        run_headless(root.path(), service.base_url(),
                     {transcribe_speech(3, credential), {{"id", 4}, {"cmd", "cloud_install_id"}}});
    ASSERT_TRUE(answers["3"]["ok"].is_object()) << answers["3"].dump();
    // The same install id as before the move shows that the application kept its account and did
    // not register a second one.
    EXPECT_EQ(answers["4"]["ok"], install_id);
    // Asked in a further start, after the transcription has been answered, so the balance already
    // includes its charge.
    answers = run_headless(root.path(), service.base_url(), {{{"id", 5}, {"cmd", "cloud_status"}}});
    EXPECT_EQ(answers["5"]["ok"]["install_id"], install_id);
    EXPECT_LT(answers["5"]["ok"]["balance_display_eur"].get<double>(), 5.0);
}

// Follows one account from registration through a transcription to a report, then checks the total
// spent against the tariff.
TEST(LocalCloudHeadlessTest, TheApplicationRegistersTranscribesAndSummarizesAgainstIt) {
    if (!fs::exists(kSpeech)) GTEST_SKIP() << "install the Debian package pocketsphinx-testdata";
    testing::TempDir root;
    taliro::testing::LocalCloudProcess service(TALIRO_CLOUD_LOCAL_EXECUTABLE,
                                               root.path() / "service-data");

    // The start-up registration stores the key in the keyring.
    auto answers = run_headless(root.path(), service.base_url(), {});
    ASSERT_TRUE(answers.contains("cloud-ready")) << answers.size();
    // The ledger's directory, made by the service, is its owner's alone.
    EXPECT_EQ(fs::status(root.path() / "service-data").permissions(), fs::perms::owner_all);

    answers = run_headless(
        root.path(), service.base_url(),
        {{{"id", 1}, {"cmd", "cloud_status"}}, {{"id", 2}, {"cmd", "cloud_get_credential"}}});
    const json status = answers["1"]["ok"];
    ASSERT_TRUE(status.is_object()) << answers["1"].dump();
    EXPECT_EQ(status["balance_display_eur"], 5.0);
    const json credential = answers["2"]["ok"];
    ASSERT_TRUE(credential.is_object()) << answers["2"].dump();
    EXPECT_EQ(credential["endpoint"], service.base_url() + "/v1");

    answers = run_headless(root.path(), service.base_url(), {transcribe_speech(3, credential)});
    const json transcript = answers["3"]["ok"];
    ASSERT_TRUE(transcript.is_object()) << answers["3"].dump();
    const std::string text = transcript["text"];
    // Four words are looked for and not the whole sentence, so a recognition slip elsewhere does
    // not fail the test.
    for (const char* word : {"john", "leisure", "consider", "power"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    ASSERT_FALSE(transcript["segments"].empty());

    const std::string system_prompt = "Use short bullet points.";
    // The prompt is kept in a variable because its length, transcript included, enters the
    // expected charge below.
    const std::string user_prompt =
        "Summarise the session transcription below.\n\nTranscription:\n" + text;
    answers = run_headless(root.path(), service.base_url(),
                           {{{"id", 4},
                             {"cmd", "generate_report"},
                             {"args",
                              {{"provider", "taliro-cloud"},
                               {"model", "local"},
                               {"apiKey", credential["apiKey"]},
                               {"maxTokens", 4096},
                               {"temperature", 0.4},
                               {"systemPrompt", system_prompt},
                               {"userPrompt", user_prompt},
                               {"thinking", nullptr},
                               {"effort", nullptr},
                               {"extendedContext", nullptr},
                               {"endpoint", credential["endpoint"]},
                               {"promptId", nullptr}}}}});
    ASSERT_TRUE(answers["4"]["ok"]["text"].is_string()) << answers["4"].dump();
    const std::string report = answers["4"]["ok"]["text"];
    // The service was started without a chat upstream, so it writes the report itself and says so
    // in the heading.
    EXPECT_TRUE(report.starts_with("Local summary (no language model configured)")) << report;
    EXPECT_NE(report.find("- "), std::string::npos) << report;

    answers = run_headless(root.path(), service.base_url(), {{{"id", 5}, {"cmd", "cloud_status"}}});
    const double spent = answers["5"]["ok"]["spend_display_eur"];
    const double balance = answers["5"]["ok"]["balance_display_eur"];
    // The audio is 7.1 s long; the chat is charged by the characters of both prompts and the
    // answer (all ASCII here).
    const Micros expected = transcription_cost(7.1) +
                            chat_cost(system_prompt.size() + user_prompt.size() + report.size());
    // The expected cost is in Micros and the status reports euros, hence the division. The
    // tolerance leaves room for rounding.
    EXPECT_NEAR(spent, static_cast<double>(expected) / kMicrosPerEuro, 2e-6);
    // Spend and balance must add up to the 5.0 euros of starting credit, so nothing may still be
    // held for a finished request.
    EXPECT_NEAR(balance, 5.0 - spent, 1e-9);
}

}  // namespace
}  // namespace taliro::cloud_local
