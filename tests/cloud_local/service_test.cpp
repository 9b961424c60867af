/*
 * Drives the service over HTTP as a client would and checks statuses, error bodies and the money
 * on the account. Most tests start a RunningService with a ledger of its own, register an account
 * and send its key as a bearer token. GET /api/me is the usual witness: it is read after requests
 * to see what was charged or credited. The last test needs no service and calls the page functions
 * directly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cloud_local/pages.hpp"
#include "cloud_local/service_fixture.hpp"
#include "cloud_local/tariff.hpp"
#include "support/audio.hpp"
#include "support/local_cloud_process.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using testing::audio_form;
using testing::bearer;
using testing::body_json;
using testing::RunningService;

// Gives the message of an error answer, or a text starting with "(no error" that callers can test
// for. A failed request and a body that is not JSON both arrive here as null, which the object
// check catches before anything is indexed.
std::string error_message(const httplib::Result& result) {
    const json body = body_json(result);
    if (!body.is_object() || !body.contains("error"))
        return "(no error object: " + (result ? result->body : "") + ")";
    return body["error"]["message"].get<std::string>();
}

// The path of a URL the service gave out, for asking the same service.
std::string path_of(const std::string& url) {
    const auto scheme = url.find("://");
    return url.substr(url.find('/', scheme + 3));
}

// Follows one account through its life: registration, a charged chat, a top-up and the statement.
// The steps build on each other, as each amount checked is the sum of those before it.
TEST(LocalCloudServiceTest, AccountsAreChargedByTheTariffAndToppedUpThroughThePaymentPage) {
    RunningService service;
    auto client = service.client();
    auto registered = client.Post("/api/register", "{}", "application/json");
    ASSERT_TRUE(registered);
    const json account = body_json(registered);
    for (const char* field : {"install_id", "litellm_key", "proxy_base_url", "default_model"})
        EXPECT_TRUE(account[field].is_string()) << field;
    const std::string key = account["litellm_key"];
    // At least 128 random bits, and two registrations never share a key.
    EXPECT_GE(key.size(), 32u + 9u);
    EXPECT_NE(service.register_account(), key);
    EXPECT_EQ(account["proxy_base_url"], service.base_url());
    // The ledger keeps a hash of the key, never the key.
    for (const auto& name : taliro::testing::file_names_in(service.data_dir()))
        if (name.starts_with("ledger")) {
            // The prefix also takes in the files SQLite may keep beside the database, such as a
            // journal or write-ahead log, where the key could be left behind as well.
            EXPECT_EQ(taliro::testing::read_bytes(service.data_dir() / name).find(key),
                      std::string::npos)
                << name;
        }

    json me = service.me(key);
    // A new account starts with its whole credit: balance 5.0 is maximum 5.0 less spend 0.0. The
    // same relation is checked again after the chat and after the top-up.
    EXPECT_EQ(me["balance_display_eur"], 5.0);
    EXPECT_EQ(me["max_display_eur"], 5.0);
    EXPECT_EQ(me["spend_display_eur"], 0.0);
    EXPECT_EQ(me["install_id"], account["install_id"]);
    EXPECT_EQ(me["out_of_credit"], false);
    // Where the proxy answers now, which a restart on another port changes.
    EXPECT_EQ(me["proxy_base_url"], service.base_url());

    auto chat = client.Post("/v1/chat/completions", bearer(key), taliro::testing::kSummaryChatBody,
                            "application/json");
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->status, 200) << chat->body;
    const json answer = body_json(chat);
    const std::string summary = answer["choices"][0]["message"]["content"];
    // A chat is charged by characters, those of the prompt and of the answer together. The
    // expected cost is worked out from the counts the service reports, with the tariff's own
    // function, so a change of price does not break the test.
    const std::size_t charged_characters =
        answer["usage"]["prompt_characters"].get<std::size_t>() +
        answer["usage"]["completion_characters"].get<std::size_t>();
    me = service.me(key);
    EXPECT_DOUBLE_EQ(me["spend_display_eur"].get<double>(),
                     to_euros(chat_cost(charged_characters)));
    EXPECT_DOUBLE_EQ(me["balance_display_eur"].get<double>(),
                     5.0 - to_euros(chat_cost(charged_characters)));

    // The pack is an amount in euros: 25 shows as €25.00 on the payment page and raises the
    // maximum by 25.0.
    auto topup = client.Post("/api/checkout/topup?pack=25", bearer(key), "", "text/plain");
    ASSERT_TRUE(topup);
    ASSERT_EQ(topup->status, 200) << topup->body;
    const json checkout = body_json(topup);
    const std::string page_path = path_of(checkout["checkout_url"]);
    EXPECT_NE(page_path.find(checkout["session_id"].get<std::string>()), std::string::npos);
    // The page and its Pay form are asked for without the key. The session id in the path is what
    // ties them to the account, since a browser that opens the link sends no Authorization header.
    auto page = client.Get(page_path);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(">Pay</button>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("€25.00"), std::string::npos);
    // Opening the page pays nothing; pressing Pay twice credits once.
    EXPECT_DOUBLE_EQ(service.me(key)["max_display_eur"].get<double>(), 5.0);
    for (int press = 0; press < 2; ++press) {
        auto paid = client.Post(page_path + "/pay", "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(paid);
        EXPECT_EQ(paid->status, 200);
        // Only the first press adds anything, and only it says so.
        EXPECT_EQ(paid->body.find("has been added") != std::string::npos, press == 0)
            << press << ": " << paid->body;
    }
    me = service.me(key);
    // 5.0 of starting credit and one pack of 25.0 make 30.0; had both presses counted, it would be
    // 55.0. The chat's cost still comes off the balance and leaves the maximum alone.
    EXPECT_DOUBLE_EQ(me["max_display_eur"].get<double>(), 30.0);
    EXPECT_DOUBLE_EQ(me["balance_display_eur"].get<double>(),
                     30.0 - to_euros(chat_cost(charged_characters)));

    // The key is needed to get the portal's address, but the statement behind it opens without a
    // header, like the payment page.
    auto portal = client.Get("/api/portal", bearer(key));
    ASSERT_TRUE(portal);
    const auto statement = client.Get(path_of(body_json(portal)["portal_url"]));
    ASSERT_TRUE(statement);
    // One entry for each thing that happened to the account, with the amounts of the starting
    // credit and the top-up.
    for (const char* line : {"Starting credit", "Top-up", "chat", "€25.00", "€5.00"})
        EXPECT_NE(statement->body.find(line), std::string::npos) << line;

    // A session id that was never issued leads nowhere.
    auto unknown = client.Post("/checkout/0123456789abcdef0123456789abcdef/pay", "", "text/plain");
    ASSERT_TRUE(unknown);
    // The id has a plausible form, so the 404 comes from the lookup and not from a path that
    // matches no route.
    EXPECT_EQ(unknown->status, 404);
}

TEST(LocalCloudServiceTest, AnAccountWithoutCreditGets402WithAMessage) {
    taliro::testing::TempDir dir;
    const auto audio = dir / "tone.wav";
    // Two seconds of real sound, so that the upload below has nothing wrong with it but the
    // missing credit.
    taliro::testing::generate_audio(audio, "sine=frequency=440:duration=2");
    // With no starting credit the account is out of credit from its first moment, and no chat has
    // to use it up.
    RunningService service(ServiceSettings{.starting_credit = 0});
    const std::string key = service.register_account();
    EXPECT_EQ(service.me(key)["out_of_credit"], true);

    auto client = service.client();
    auto chat = client.Post("/v1/chat/completions", bearer(key), taliro::testing::kSummaryChatBody,
                            "application/json");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->status, 402);
    EXPECT_NE(error_message(chat).find("Insufficient credit"), std::string::npos);

    auto upload =
        client.Post("/v1/audio/transcriptions", bearer(key),
                    audio_form(taliro::testing::read_bytes(audio), {{"model", "transcribing"}}));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 402);
    EXPECT_NE(error_message(upload).find("Top up"), std::string::npos) << upload->body;
    EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0);
    // The refused upload must leave neither a charge nor a file in the scratch directory.
    EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty());
}

TEST(LocalCloudServiceTest, MissingOrUnknownKeysGet401OnEveryAccountAndModelRoute) {
    RunningService service;
    // With an account in the ledger, the refusals below cannot come merely from there being no
    // keys at all.
    service.register_account();
    auto client = service.client();
    // In turn: no header, a key that was never issued, another scheme than Bearer, and Bearer with
    // nothing after it.
    const std::vector<httplib::Headers> refused = {
        {}, bearer("sk-local-unknown"), {{"Authorization", "Basic abc"}}, bearer("")};
    for (const auto& headers : refused) {
        std::vector<httplib::Result> results;
        results.push_back(client.Get("/api/me", headers));
        results.push_back(client.Get("/api/portal", headers));
        results.push_back(client.Get("/v1/models", headers));
        results.push_back(client.Post("/api/checkout/topup?pack=10", headers, "", "text/plain"));
        results.push_back(client.Post("/v1/chat/completions", headers,
                                      taliro::testing::kSummaryChatBody, "application/json"));
        // The part "x" is not audio and would earn a 400 with a good key. A 401 here shows that
        // the key is checked before the file is looked at.
        results.push_back(client.Post("/v1/audio/transcriptions", headers, audio_form("x", {})));
        for (const auto& result : results) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 401) << result->body;
            EXPECT_FALSE(error_message(result).empty());
        }
    }
}

TEST(LocalCloudServiceTest, MalformedAndOversizeRequestsAreRefusedAndTheServiceKeepsServing) {
    // The limits are set low so that small bodies can exceed them: 8000 characters of chat against
    // 4096 bytes, and an upload of 102400 bytes against 65536.
    RunningService service(
        ServiceSettings{.max_upload_bytes = 64 * 1024, .max_chat_bytes = 4 * 1024});
    const std::string key = service.register_account();
    auto client = service.client();
    const auto headers = bearer(key);
    const std::string boundary = "----x";
    const std::string multipart = "multipart/form-data; boundary=" + boundary;

    struct Case {
        std::string name;
        std::string path;
        std::string content_type;
        std::string body;
        int status;
    };
    // Each row breaks one thing and names the status it must get: 400 for a body that cannot be
    // understood, 413 for one over its limit. The multipart bodies are written by hand because a
    // client library would not build the broken ones.
    const std::vector<Case> cases = {
        {"chat not JSON", "/v1/chat/completions", "application/json", "{not json", 400},
        {"chat not an object", "/v1/chat/completions", "application/json", "[1,2]", 400},
        {"chat without messages", "/v1/chat/completions", "application/json", R"({"model":"m"})",
         400},
        {"chat with a bad message", "/v1/chat/completions", "application/json",
         R"({"model":"m","messages":[{"content":"x"}]})", 400},
        {"chat with bad max_tokens", "/v1/chat/completions", "application/json",
         R"({"model":"m","max_tokens":"many","messages":[{"role":"user","content":"x"}]})", 400},
        {"chat too large", "/v1/chat/completions", "application/json",
         R"({"model":"m","messages":[{"role":"user","content":")" + std::string(8000, 'a') +
             "\"}]}",
         413},
        {"upload not multipart", "/v1/audio/transcriptions", "application/json", "{}", 400},
        {"multipart without its end", "/v1/audio/transcriptions", multipart,
         "--" + boundary +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\nabc",
         400},
        {"multipart without a file", "/v1/audio/transcriptions", multipart,
         "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n--" +
             boundary + "--\r\n",
         400},
        {"upload that is not audio", "/v1/audio/transcriptions", multipart,
         "--" + boundary +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\nnot "
             "audio\r\n--" +
             boundary + "--\r\n",
         400},
        {"upload too large", "/v1/audio/transcriptions", multipart,
         "--" + boundary +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\n" +
             std::string(100 * 1024, 'a') + "\r\n--" + boundary + "--\r\n",
         413},
    };
    for (const auto& c : cases) {
        // A fresh client for each case, so that a connection the service dropped while refusing
        // one body cannot disturb the next.
        auto fresh = service.client();
        auto result = fresh.Post(c.path, headers, c.body, c.content_type);
        // An answer must arrive even for an oversize body; a connection cut without a response
        // fails here.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
        EXPECT_FALSE(error_message(result).starts_with("(no error"))
            << c.name << ": " << result->body;
        // The service's own files are no business of the client's.
        EXPECT_EQ(result->body.find(service.scratch_dir().string()), std::string::npos)
            << c.name << ": " << result->body;
        // Still serving, with nothing charged and no upload left behind.
        EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0) << c.name;
        EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty()) << c.name;
    }

    // Zero, a negative number, no number, nothing at all, and one too large for a 32-bit integer,
    // whose maximum is 2147483647. Each must be refused as a bad request.
    for (const char* pack : {"0", "-1", "abc", "", "99999999999"}) {
        auto result =
            client.Post(std::string("/api/checkout/topup?pack=") + pack, headers, "", "text/plain");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << pack;
    }
    auto missing = client.Get("/v1/embeddings", headers);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // An unknown route, too, answers with a JSON error object rather than a bare page, so clients
    // can read it like other refusals.
    EXPECT_FALSE(error_message(missing).starts_with("(no error"));
}

TEST(LocalCloudServiceTest, OtherLanguagesThanEnglishAreRefusedWithAdviceAndACode) {
    RunningService service;
    const std::string key = service.register_account();
    // The space before "fr" checks that an untidy value is refused as a language like the others.
    for (const char* language : {"nl", "de", " fr"}) {
        SCOPED_TRACE(language);
        // The file part is no audio, yet the refusal must be about the language: that is settled
        // before any decoding, so the user gets the advice that helps.
        auto result = service.client().Post(
            "/v1/audio/transcriptions", bearer(key),
            audio_form("x", {{"model", "transcribing"}, {"language", language}}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
        const std::string message = error_message(result);
        EXPECT_NE(message.find("English only"), std::string::npos) << message;
        EXPECT_NE(message.find("Settings"), std::string::npos) << message;
        // The way on is in Settings, not a command-line option the user cannot reach.
        EXPECT_EQ(message.find("--"), std::string::npos) << message;
        // The OpenAI error shape, with a code a client can act on.
        const auto error = body_json(result)["error"];
        EXPECT_EQ(error["type"], "invalid_request_error");
        EXPECT_EQ(error["param"], "language");
        EXPECT_EQ(error["code"], "unsupported_language");
    }
    // Other refusals carry codes of their own.
    auto unformatted = service.client().Post(
        "/v1/audio/transcriptions", bearer(key),
        audio_form("x", {{"model", "transcribing"}, {"response_format", "mp3"}}));
    ASSERT_TRUE(unformatted);
    EXPECT_EQ(unformatted->status, 400);
    EXPECT_NE(body_json(unformatted)["error"]["code"], "unsupported_language");
}

// Checks details that a client written for the OpenAI API relies on: a header scheme in any case,
// the shape of the model list and the token counts of a chat.
TEST(LocalCloudServiceTest, FollowsTheConventionsOfOpenAIClients) {
    RunningService service;
    auto client = service.client();
    // Registration needs no body at all.
    auto registered = client.Post("/api/register");
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->status, 200) << registered->body;
    const std::string key = body_json(registered)["litellm_key"];

    // The scheme of the Authorization header is case-insensitive.
    const httplib::Headers lower_case = {{"Authorization", "bearer " + key}};
    auto models = client.Get("/v1/models", lower_case);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->status, 200) << models->body;
    const json listed = body_json(models);
    EXPECT_EQ(listed["object"], "list");
    ASSERT_FALSE(listed["data"].empty()) << models->body;
    // The first model listed is the account's default, so a client that picks from the list and
    // one that reads /api/me agree.
    EXPECT_EQ(listed["data"][0]["id"], service.me(key)["default_model"]);
    EXPECT_EQ(listed["data"][0]["object"], "model");

    auto chat = client.Post("/v1/chat/completions", lower_case, taliro::testing::kSummaryChatBody,
                            "application/json");
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->status, 200) << chat->body;
    const json usage = body_json(chat)["usage"];
    // The counts must be JSON integers without a sign; a string or a fraction would fail here.
    for (const char* field : {"prompt_tokens", "completion_tokens", "total_tokens"})
        EXPECT_TRUE(usage[field].is_number_unsigned()) << field << ": " << usage;
    // The total must be the sum of the two parts, as clients may show or add up any of the three.
    EXPECT_EQ(usage["total_tokens"].get<int>(),
              usage["prompt_tokens"].get<int>() + usage["completion_tokens"].get<int>());
    EXPECT_GT(usage["prompt_tokens"].get<int>(), 0);
}

TEST(LocalCloudPagesTest, EveryDynamicTextIsEscaped) {
    // The input holds each of the five characters that matter in HTML. The ampersand shows that
    // nothing is escaped twice: it becomes "&amp;", while the one that begins "&lt;" stays as it
    // is. Replacing ampersands after the others would give "&amp;lt;".
    EXPECT_EQ(html_escape(R"(<a href="x">'&'</a>)"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // Puts markup into each text the page is given. The page's own HTML must not use a bare script
    // or b tag, or the two searches below would find that instead.
    const std::string page = portal_page({"<script>", 1, 0}, {{0, "<b>", -1, "\"quoted\" & <i>"}});
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The text must still be there in escaped form; a page that simply dropped it would pass the
    // two checks above.
    EXPECT_NE(page.find("&quot;quoted&quot; &amp; &lt;i&gt;"), std::string::npos);
}

}  // namespace
}  // namespace taliro::cloud_local
