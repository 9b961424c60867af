#include <gtest/gtest.h>

#include "modules/transcription/taliro_cloud.hpp"
#include "support/audio.hpp"
#include "support/error_printer.hpp"
#include "support/multipart.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;
using testing::form_parts;
using testing::StandInAnswer;
using testing::StandInCloud;
using testing::TempDir;

constexpr const char* kPath = "/v1/audio/transcriptions";
constexpr const char* kAnswer =
    R"({"text":"Hallo.","segments":[{"start":0,"end":0.5,"text":"Hallo."}]})";

// Half a second of a tone, as a normalised recording would be.
fs::path make_audio(const TempDir& dir, std::string_view name) {
    const auto path = dir / name;
    testing::generate_audio(path, "sine=frequency=440:sample_rate=16000:duration=0.5",
                            {"-ac", "1", "-c:a", "pcm_s16le"});
    return path;
}

TaliroCloudTranscriptionProvider provider_for(const StandInCloud& cloud,
                                              std::optional<std::string> language = {},
                                              std::string endpoint_suffix = "/v1") {
    return TaliroCloudTranscriptionProvider("sk-test", "transcribing_diarization",
                                            cloud.base_url() + endpoint_suffix,
                                            std::move(language));
}

TEST(TaliroCloudTest, UploadsTheFileStreamedWithModelFormatAndKey) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = kAnswer});
    TempDir dir;
    const auto file = make_audio(dir, "talk_norm_chunk_2.wav");
    const auto bytes = testing::read_bytes(file);

    const auto transcript = provider_for(cloud, " nl").transcribe(file);
    ASSERT_TRUE(transcript) << transcript.error().display();
    EXPECT_EQ(*transcript, (Transcript{"Hallo.", {{0, 0.5, {}, "Hallo."}}}));

    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kPath);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    const auto parts = form_parts(requests[0]);
    // The order is file, model, response format, language; the other tests here rely on these
    // positions, and a request without a language has three parts.
    ASSERT_EQ(parts.size(), 4u);
    // Named after the chunk itself, not after the recording it was cut from.
    EXPECT_EQ(parts[0].first,
              "Content-Disposition: form-data; name=\"file\"; filename=\"talk_norm_chunk_2.wav\""
              "\r\nContent-Type: application/octet-stream");
    EXPECT_TRUE(parts[0].second == bytes) << "the uploaded bytes differ from the file";
    EXPECT_EQ(parts[1], testing::SentFormPart("Content-Disposition: form-data; name=\"model\"",
                                              "transcribing_diarization"));
    EXPECT_EQ(parts[2],
              testing::SentFormPart("Content-Disposition: form-data; name=\"response_format\"",
                                    "verbose_json"));
    // The language goes out exactly as given, leading space included.
    EXPECT_EQ(parts[3],
              testing::SentFormPart("Content-Disposition: form-data; name=\"language\"", " nl"));
    EXPECT_TRUE(testing::read_bytes(file) == bytes) << "the uploaded file was changed";
}

// Trailing slashes are ignored and /v1 is added when it is missing, so "" and "/v1//" both end at
// the same path. Only that path is routed, so a doubled or missing /v1 would not get the
// transcript.
TEST(TaliroCloudTest, EveryEndpointSpellingPostsToTheTranscriptionsPath) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = kAnswer});
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    for (const std::string suffix : {"/v1", "/v1/", "", "/", "/v1//"}) {
        SCOPED_TRACE(suffix);
        const auto transcript = provider_for(cloud, {}, suffix).transcribe(file);
        ASSERT_TRUE(transcript) << transcript.error().display();
        EXPECT_EQ(cloud.requests().back().path, kPath);
    }
}

// A language counts as absent when it is missing, empty or nothing but whitespace, and then its
// whole form part is left out rather than sent empty. Trimming serves this decision only: " nl"
// above is sent with its space.
TEST(TaliroCloudTest, BlankLanguagesAreNotSent) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = kAnswer});
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    for (const auto& language : std::vector<std::optional<std::string>>{{}, "", "  ", "\t\n"}) {
        ASSERT_TRUE(provider_for(cloud, language).transcribe(file));
        const auto parts = form_parts(cloud.requests().back());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[2].second, "verbose_json");
    }
}

// The name is placed inside a quoted header value, so a quote becomes %22, a carriage return %0D
// and a line feed %0A. Other UTF-8 text is sent as it is. A name that is not valid UTF-8 is
// replaced by "audio" with the file's extension.
TEST(TaliroCloudTest, TheFileNameIsSentSafely) {
    StandInCloud cloud;
    cloud.route("POST", kPath, {.body = kAnswer});
    TempDir dir;
    const struct {
        std::string name;
        std::string sent;
    } cases[] = {
        {"caf\xE9.wav", "audio.wav"},  // not UTF-8
        {"caf\u00E9.wav", "caf\u00E9.wav"},
        // Quotes and line breaks cannot end the header or add lines of their own.
        {"say \"hi\"\r\nX-Injected: 1.wav", "say %22hi%22%0D%0AX-Injected: 1.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        ASSERT_TRUE(provider_for(cloud).transcribe(make_audio(dir, c.name)));
        const auto parts = form_parts(cloud.requests().back());
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts[0].first, "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                      c.sent + "\"\r\nContent-Type: application/octet-stream");
    }
}

// The key and the endpoint are checked before the file: the first two cases name an absent file
// and still report a missing key. The last case uses a directory, which exists but cannot be read
// as a file, and so tells a read error from a missing file.
TEST(TaliroCloudTest, MissingKeyEndpointOrFileFailsBeforeAnyRequest) {
    StandInCloud cloud;
    TempDir dir;
    const auto absent = dir / "absent.wav";
    const auto directory = dir / "folder.wav";
    fs::create_directory(directory);
    const struct {
        std::string what;
        std::string key;
        std::string endpoint;
        fs::path file;
        TaliroError error;
    } cases[] = {
        {"blank key", " ", cloud.base_url(), absent,
         TaliroError(ErrorKind::MissingApiKey, "Taliro Cloud")},
        {"endpoint of spaces, before the file is looked at", "k", "   ", absent,
         TaliroError(ErrorKind::MissingApiKey, "Taliro Cloud")},
        {"missing file", "k", cloud.base_url(), absent,
         TaliroError(ErrorKind::FileNotFound, "Audio file not found at: " + absent.string())},
        {"unreadable file", "k", cloud.base_url(), directory,
         TaliroError(ErrorKind::FileReadError, "Failed to read file: Is a directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TaliroCloudTranscriptionProvider provider(c.key, "m", c.endpoint, std::nullopt);
        EXPECT_EQ(provider.transcribe(c.file), tl::unexpected(c.error));
    }
    // Covers all the cases above at once: none of them may have reached the service.
    EXPECT_TRUE(cloud.requests().empty());

    // Being ready takes a key and an endpoint that are not blank. An empty model does not matter,
    // and the file plays no part.
    EXPECT_FALSE(TaliroCloudTranscriptionProvider("k", "m", "\t", {}).is_ready());
    EXPECT_FALSE(TaliroCloudTranscriptionProvider("", "m", "http://x", {}).is_ready());
    EXPECT_TRUE(TaliroCloudTranscriptionProvider("k", "", "http://x", {}).is_ready());
}

// The explanation is the first of these that is a string: error.message, then detail, then the
// whole body. With message 7 and detail "fallback" the result is "fallback"; with a plain string
// as error and detail 5 neither fits, so the JSON itself is shown. An HTML page is passed on whole
// as well. The method and URL are added to each message.
TEST(TaliroCloudTest, FailureStatusesCarryTheServicesExplanationAndTheUrl) {
    StandInCloud cloud;
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    const std::string url = cloud.base_url() + kPath;
    const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    const struct {
        StandInAnswer answer;
        std::string message;
        // Filled when the body's code is a string. The number 402 in the first case is not carried
        // over; the HTTP status already says it.
        std::optional<std::string> code = std::nullopt;
    } cases[] = {
        {{.status = 402, .body = R"({"error":{"message":"Insufficient credit","code":402}})"},
         "Insufficient credit"},
        {{.status = 400,
          .body = R"({"error":{"message":"English only","type":"invalid_request_error",)"
                  R"("param":"language","code":"unsupported_language"}})"},
         "English only",
         "unsupported_language"},
        {{.status = 500, .body = R"({"detail":"Model overloaded"})"}, "Model overloaded"},
        {{.status = 500, .body = R"({"error":{"message":7},"detail":"fallback"})"}, "fallback"},
        {{.status = 400, .body = R"({"error":"plain","detail":5})"},
         R"({"error":"plain","detail":5})"},
        {{.status = 502, .content_type = "text/html", .body = html}, html},
        {{.status = 503,
          .content_type = "text/plain; charset=ISO-8859-1",
          .body = "Dienst tijdelijk niet beschikbaar \xE0 cause de maintenance"},
         "Dienst tijdelijk niet beschikbaar \u00E0 cause de maintenance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new route replaces the earlier answer for the path, so each round gets its own
        // failure.
        cloud.route("POST", kPath, c.answer);
        const auto transcript = provider_for(cloud).transcribe(file);
        ASSERT_FALSE(transcript);
        EXPECT_EQ(
            transcript.error(),
            TaliroError(ApiErrorDetail{"Taliro Cloud", static_cast<std::uint16_t>(c.answer.status),
                                       c.message + " (POST " + url + ")", c.code}));
    }
    // A failure reported after the service had already answered 200, in the body alone.
    cloud.route("POST", kPath,
                {.body = "  \n"
                         R"({"error":{"message":"English only","type":"invalid_request_error",)"
                         R"("code":"unsupported_language"}})"});
    // Such a body is recognised by its error object, even after leading blanks, and is reported
    // with status 502, since the 200 that was received would not read as a failure. The code is
    // kept, so a refused language can still be told apart.
    EXPECT_EQ(provider_for(cloud).transcribe(file).error(),
              TaliroError(ApiErrorDetail{"Taliro Cloud", 502, "English only (POST " + url + ")",
                                         "unsupported_language"}));
    cloud.route("POST", kPath, cases[0].answer);
    EXPECT_EQ(provider_for(cloud).transcribe(file).error().display(),
              "Taliro Cloud API error (402): Insufficient credit (POST " + url + ")");
}

// The body's bytes are converted to UTF-8 before the JSON is read. In ISO-8859-1 the single byte
// E9 is é; read as UTF-8 it would be invalid.
TEST(TaliroCloudTest, AnswersAreDecodedByTheirCharset) {
    StandInCloud cloud;
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    cloud.route("POST", kPath,
                StandInAnswer{.content_type = "application/json; charset=ISO-8859-1",
                              .body = "{\"text\":\"Caf\xE9 om tien uur.\"}"});
    EXPECT_EQ(provider_for(cloud).transcribe(file), (Transcript{"Caf\u00E9 om tien uur.", {}}));

    // An answer without text is an error even when it has a list of segments. An answer with text
    // but no segments, as above, is a transcript with an empty list.
    cloud.route("POST", kPath, {.body = R"({"segments":[]})"});
    EXPECT_EQ(provider_for(cloud).transcribe(file),
              tl::unexpected(TaliroError(ErrorKind::TranscriptionError,
                                         "Transcription response did not contain 'text' field.")));
}

// Browsers' names for charsets are read as browsers read them, and a name nobody knows as UTF-8
// with unreadable bytes replaced: a good answer is never lost over its label.
TEST(TaliroCloudTest, AnswersWithWebOrUnknownCharsetNamesAreStillRead) {
    StandInCloud cloud;
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    // On the web latin1 means windows-1252, so bytes 93 and 94 are curly quotes and not control
    // characters; x-cp1252 names the same set, where byte 80 is the euro sign. In the Korean set
    // C7 D1 is one character, 한. Under the unknown name C3 A9 is read as é, while FF, which cannot
    // occur in UTF-8, becomes the replacement character.
    const struct {
        std::string charset;
        std::string body;
        std::string text;
    } cases[] = {
        {"x-unknown", "{\"text\":\"Caf\xC3\xA9 \xFF\"}", "Caf\u00E9 \uFFFD"},
        {"x-cp1252", "{\"text\":\"\x80 5\"}", "\u20AC 5"},
        {"latin1", "{\"text\":\"\x93ja\x94\"}", "\u201Cja\u201D"},
        {"unicode-1-1-utf-8", "{\"text\":\"\xE2\x82\xAC\"}", "\u20AC"},
        {"ks_c_5601-1987", "{\"text\":\"\xC7\xD1\"}", "\uD55C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        cloud.route("POST", kPath,
                    StandInAnswer{.content_type = "application/json; charset=" + c.charset,
                                  .body = c.body});
        EXPECT_EQ(provider_for(cloud).transcribe(file), (Transcript{c.text, {}}));
    }

    // Failure bodies are decoded by the same rule, so an unknown charset name does not hide the
    // service's explanation.
    cloud.route("POST", kPath,
                StandInAnswer{.status = 500,
                              .content_type = "text/plain; charset=x-unknown",
                              .body = "Model overloaded"});
    EXPECT_EQ(
        provider_for(cloud).transcribe(file).error().display(),
        "Taliro Cloud API error (500): Model overloaded (POST " + cloud.base_url() + kPath + ")");
}

// With no HTTP answer there is no status to report, so the kind is NetworkError and not an API
// error. The text must name the host, which helps a user find a mistyped endpoint.
TEST(TaliroCloudTest, AnUnreachableServiceIsANetworkError) {
    TempDir dir;
    const auto file = make_audio(dir, "talk.wav");
    const TaliroCloudTranscriptionProvider provider("k", "m", testing::kNoCloud, std::nullopt);
    const auto transcript = provider.transcribe(file);
    ASSERT_FALSE(transcript);
    EXPECT_EQ(transcript.error().kind(), ErrorKind::NetworkError);
    EXPECT_NE(transcript.error().text().find("127.0.0.1"), std::string_view::npos)
        << transcript.error().text();
}

}  // namespace
}  // namespace taliro
