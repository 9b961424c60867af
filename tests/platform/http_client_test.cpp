#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "platform/child_process.hpp"
#include "platform/http_client.hpp"
#include "support/multipart.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;

// Throws where a test would assert, because gtest's ASSERT macros work only in functions returning
// void; gtest reports the exception as a failure of the running test.
HttpClient make_client(std::chrono::milliseconds limit = 10s) {
    auto client = HttpClient::create(limit);
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
}

// Makes a new client for each call, so nothing carries over from one request to the next. An error
// status does not throw, which lets callers check it themselves.
HttpResponse send_ok(const HttpRequest& request) {
    auto response = make_client().send(request);
    if (!response) throw std::runtime_error(response.error().text);
    return std::move(*response);
}

TEST(HttpClientTest, GetCarriesTheBearerAndReturnsStatusAndBody) {
    StandInCloud cloud;
    cloud.route("GET", "/api/me", {.status = 401, .body = R"({"detail":"bad key"})"});
    const auto response = send_ok({.method = HttpMethod::Get,
                                   .url = cloud.base_url() + "/api/me?x=1",
                                   .bearer_token = "sk-123"});
    EXPECT_EQ(response.status, 401);
    EXPECT_FALSE(response.is_success());
    EXPECT_EQ(response.content_type, "application/json");
    EXPECT_EQ(response.text, R"({"detail":"bad key"})");

    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/me");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-123");
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, "");
}

TEST(HttpClientTest, PostSendsJsonOrNothing) {
    StandInCloud cloud;
    struct Case {
        std::variant<std::monostate, JsonBody, FormBody> body;
        std::optional<std::string> content_type;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {JsonBody{"{}"}, "application/json", "{}"},
        {JsonBody{R"({"a":"é"})"}, "application/json", R"({"a":"é"})"},
        {std::monostate{}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        send_ok({.method = HttpMethod::Post, .url = cloud.base_url() + "/p", .body = c.body});
        // One server records all passes of the loop, so the request just sent is the last in the
        // list.
        const RecordedRequest sent = cloud.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.header("Content-Type"), c.content_type);
        // The length counts bytes, not characters: {"a":"é"} has 9 characters but 10 bytes in
        // UTF-8. A POST without a body still has to announce a length of 0.
        EXPECT_EQ(sent.header("Content-Length"), std::to_string(c.sent.size()));
        EXPECT_EQ(sent.header("Authorization"), std::nullopt);
        EXPECT_EQ(sent.body, c.sent);
    }
}

TEST(HttpClientTest, MultipartStreamsTheFileAndKeepsThePartOrder) {
    StandInCloud cloud;
    TempDir dir;
    std::string audio(3 * 1024 * 1024, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
    // buffer sizes and a lost or swapped block would show.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7 % 251);
    // Puts the characters that open a multipart boundary line inside the audio; file content must
    // pass through unchanged even then. Four bytes replace four, so the size stays the same.
    audio.replace(100, 4, "\r\n--");
    testing::write_bytes(dir / "talk_norm_chunk_2.wav", audio);

    const auto response = send_ok({
        .method = HttpMethod::Post,
        .url = cloud.base_url() + "/v1/audio/transcriptions",
        .bearer_token = "k",
        .body = FormBody{{
            FilePart{"file", dir / "talk_norm_chunk_2.wav", "talk_norm_chunk_2.wav",
                     "application/octet-stream"},
            TextPart{"model", ""},
            TextPart{"response_format", "verbose_json"},
            TextPart{"language", " nl"},
        }},
    });
    EXPECT_EQ(response.status, 404);  // unscripted

    const RecordedRequest sent = cloud.requests().at(0);
    const auto parts = testing::form_parts(sent);
    ASSERT_EQ(parts.size(), 4u) << sent.header("Content-Type").value_or("");
    EXPECT_EQ(
        parts[0].first,
        "Content-Disposition: form-data; name=\"file\"; filename=\"talk_norm_chunk_2.wav\"\r\n"
        "Content-Type: application/octet-stream");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of audio on a mismatch.
    EXPECT_TRUE(parts[0].second == audio) << "the file part differs from the file";
    // An empty value still makes a part of its own, and a text part carries no Content-Type line.
    EXPECT_EQ(parts[1],
              std::make_pair(std::string("Content-Disposition: form-data; name=\"model\""),
                             std::string()));
    EXPECT_EQ(parts[2].second, "verbose_json");
    EXPECT_EQ(parts[3].first, "Content-Disposition: form-data; name=\"language\"");
    EXPECT_EQ(parts[3].second, " nl");
}

TEST(HttpClientTest, BodyIsDecodedByTheCharsetOfItsContentType) {
    StandInCloud cloud;
    struct Case {
        std::string content_type;
        std::string bytes;
        std::string text;
    };
    // Without a charset, or with an unknown one, the body is read as UTF-8 and a malformed byte
    // becomes U+FFFD, written here as EF BF BD. With ISO-8859-1 the single byte E9 becomes the two
    // bytes C3 A9.
    const std::vector<Case> cases = {
        {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"application/json", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"text/plain; charset=x-unknown", "abc \xFF", "abc \xEF\xBF\xBD"},
        {"text/plain; charset=x-cp1252", "\x80", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        // Every pass asks for the same path, so scripting it again has to replace the previous
        // answer.
        cloud.route("GET", "/t", {.content_type = c.content_type, .body = c.bytes});
        const auto response = send_ok({.url = cloud.base_url() + "/t"});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.text, c.text) << c.content_type;
    }
}

TEST(HttpClientTest, RedirectsAreNotFollowed) {
    StandInCloud cloud;
    cloud.route("GET", "/old", {.status = 302, .body = "moved"});
    const auto response = send_ok({.url = cloud.base_url() + "/old"});
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST(HttpClientTest, FailuresNameTheirStageAndCause) {
    StandInCloud cloud;
    cloud.route("GET", "/slow", {.body = "late", .delay = 3s});
    TempDir dir;
    struct Case {
        std::string what;
        HttpRequest request;
        HttpFailure::Stage stage;
        // An empty string is found in any text, so the bad URL case checks the stage alone.
        std::string text_part;
    };
    // A line break in the token would start a header line of its own, so the client has to refuse
    // it before sending. The missing file is the one case that fails while the form is built,
    // hence its different stage.
    const std::vector<Case> cases = {
        {"refused",
         {.url = std::string(testing::kNoCloud) + "/api/me"},
         HttpFailure::Stage::Transfer,
         "127.0.0.1 port 1"},
        {"time limit",
         {.url = cloud.base_url() + "/slow"},
         HttpFailure::Stage::Transfer,
         "timed out"},
        {"bad URL", {.url = "not a url"}, HttpFailure::Stage::Transfer, ""},
        {"other protocol", {.url = "file:///etc/passwd"}, HttpFailure::Stage::Transfer, "file"},
        {"line break in token",
         {.url = cloud.base_url() + "/x", .bearer_token = "k\r\nX-Injected: 1"},
         HttpFailure::Stage::Transfer,
         "control character"},
        {"missing file",
         {.method = HttpMethod::Post,
          .url = cloud.base_url() + "/x",
          .body = FormBody{{FilePart{"file", dir / "absent.wav", "absent.wav", "audio/wav"}}}},
         HttpFailure::Stage::Form,
         "part \"file\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit of 500 ms is well below the 3 s that /slow waits before it answers.
        const auto response = make_client(500ms).send(c.request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().stage, c.stage);
        EXPECT_NE(response.error().text.find(c.text_part), std::string::npos)
            << response.error().text;
        // The error text must not repeat the token; this matters for the line break case, the only
        // one that carries a token.
        EXPECT_EQ(response.error().text.find("k\r\n"), std::string::npos);
    }
    // Only the request that ran into the time limit reached the server.
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST(HttpClientTest, UntrustedCertificateIsRefused) {
    TempDir dir;
    ProcessSpec openssl{.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                 "-keyout", (dir / "key.pem").string(), "-out",
                                 (dir / "cert.pem").string()}};
    const auto made = run_process(openssl);
    ASSERT_TRUE(made && made->succeeded()) << (made ? made->stderr_data : made.error());

    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop() is called, so it needs a thread. The port is bound
    // before that, and the wait below keeps the request from going out before the server runs.
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);

    const auto response =
        make_client().send({.url = "https://127.0.0.1:" + std::to_string(port) + "/"});
    // Stop and join come before the assertions: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the whole program.
    server.stop();
    listener.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, HttpFailure::Stage::Transfer);
    EXPECT_NE(response.error().text.find("certificate"), std::string::npos)
        << response.error().text;
}

}  // namespace
}  // namespace taliro
