/*
 * Checks that the local service answers as clients of the OpenAI API expect, by sending real HTTP
 * requests to a running service. The first test sends generated speech through the shared
 * recogniser and compares the shape of each response format, since the recognised words may vary.
 * The second collects failing requests and holds each error body to the same set of members. Both
 * register an account first, because the calls need its key.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cloud_local/service_fixture.hpp"
#include "support/audio.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using testing::audio_form;
using testing::bearer;
using testing::body_json;
using testing::RunningService;

TEST(OpenAIConventionsTest, TranscriptsComeInEveryResponseFormatOpenAIClientsAskFor) {
    // Speech has to be generated on this machine; where that is not possible the test is skipped
    // with the reason.
    if (auto reason = taliro::testing::why_no_speech()) GTEST_SKIP() << *reason;
    taliro::testing::TempDir dir;
    taliro::testing::generate_speech(dir / "speech.wav",
                                     "The budget is due on Friday. We will meet again next week.",
                                     {"-ar", "16000", "-ac", "1"});
    const std::string audio = taliro::testing::read_bytes(dir / "speech.wav");
    RunningService service({}, &testing::shared_recognizer());
    const std::string key = service.register_account();
    // Takes the fields by value because it adds the model to them. It uses EXPECT, as ASSERT would
    // return without a value and cannot be used in a function that returns one; callers therefore
    // assert the result before reading it.
    const auto transcribe = [&](std::vector<std::pair<std::string, std::string>> fields) {
        fields.emplace_back("model", "transcribing");
        auto result = service.client().Post("/v1/audio/transcriptions", bearer(key),
                                            audio_form(audio, fields));
        EXPECT_TRUE(result);
        if (result) {
            EXPECT_EQ(result->status, 200) << result->body;
        }
        return result;
    };

    // The granularity field is repeated under one name to ask for words and segments together.
    auto verbose = transcribe({{"response_format", "verbose_json"},
                               {"timestamp_granularities[]", "word"},
                               {"timestamp_granularities[]", "segment"}});
    ASSERT_TRUE(verbose);
    const json transcript = body_json(verbose);
    const auto& segments = transcript["segments"];
    ASSERT_FALSE(segments.empty()) << verbose->body;

    // Each word once, in order, inside its segment's time.
    ASSERT_TRUE(transcript["words"].is_array()) << verbose->body;
    std::string spoken;
    // The end of the word before. Words may touch but not overlap, and 1e-9 seconds allows for
    // rounding in the decimal times.
    double previous = 0;
    for (const auto& word : transcript["words"]) {
        const double start = word["start"];
        const double end = word["end"];
        EXPECT_LE(previous, start + 1e-9) << word;
        EXPECT_LT(start, end) << word;
        EXPECT_LE(end, transcript["duration"].get<double>() + 1e-9) << word;
        const std::string text = word["word"];
        // Lower-case letters and apostrophes alone: a capital, digit or punctuation mark left on a
        // word fails here.
        EXPECT_TRUE(std::regex_match(text, std::regex("[a-z']+"))) << text;
        spoken += (spoken.empty() ? "" : " ") + text;
        previous = end;
    }
    // The full text with its periods dropped and in lower case, so "due on Friday. We" becomes
    // "due on friday we". Comparing it with the joined words catches a word that is missing,
    // repeated or out of order.
    std::string expected_words;
    for (const char c : transcript["text"].get<std::string>())
        if (c != '.') expected_words += static_cast<char>(std::tolower(c));
    EXPECT_EQ(spoken, expected_words);
    // Without word granularity there are no words.
    auto plain = transcribe({{"response_format", "verbose_json"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(body_json(plain).contains("words")) << plain->body;

    // The recogniser's words may differ from one request to the next, so each format is held
    // to its shape: one line of text, or numbered SubRip cues, or WebVTT cues, without the
    // blanks a JSON answer may begin with.
    const std::string cue_text =
        R"(\d\d:\d\d:\d\d[,.]\d{3} --> \d\d:\d\d:\d\d[,.]\d{3}\n[A-Z][^\n]*\.\n\n)";
    // A cue is a time line, one sentence that begins with a capital and ends in a period, then a
    // blank line. SubRip puts a number line before each cue, such as 1, then 00:00:00,000 -->
    // 00:00:02,500; WebVTT has its header once and no numbers.
    struct Case {
        std::string format;
        std::string shape;
    };
    for (const Case& c :
         {Case{"text", R"([A-Z][^\n]*\.\n)"}, Case{"srt", R"((\d+\n)" + cue_text + ")+"},
          Case{"vtt", "WEBVTT\n\n(" + cue_text + ")+"}}) {
        auto result = transcribe({{"response_format", c.format}});
        ASSERT_TRUE(result);
        // regex_match must cover the whole body, so a blank before the first character or text
        // after the last cue fails.
        EXPECT_TRUE(std::regex_match(result->body, std::regex(c.shape))) << c.format << ":\n"
                                                                         << result->body;
        // A prefix is compared, which leaves room for a charset after the type.
        EXPECT_TRUE(result->get_header_value("Content-Type").starts_with("text/plain")) << c.format;
    }
}

TEST(OpenAIConventionsTest, EveryErrorIsTypedAndNamesItsParameterAndCodeWhereKnown) {
    RunningService service;
    const std::string key = service.register_account();
    auto client = service.client();
    struct Case {
        std::string name;
        httplib::Result result;
        int status;
        std::string type;
        // nullptr here becomes JSON null, so the comparisons below tell a null member from a
        // string.
        json param;
        json code;
    };
    // The requests are sent in order while this array is built, before any is checked. A plain
    // array is needed: httplib::Result cannot be copied, as the initializer list of a vector would
    // require. The four bytes "RIFF" are no usable recording, yet the errors name the form field,
    // so the fields are checked before the audio is decoded. The granularity error names its
    // parameter without the brackets.
    const Case cases[] = {
        {"unknown route", client.Get("/v1/nothing", bearer(key)), 404, "invalid_request_error",
         nullptr, "unknown_url"},
        {"address too long", client.Get("/api/me?q=" + std::string(10'000, 'a'), bearer(key)), 414,
         "invalid_request_error", nullptr, "uri_too_long"},
        {"unknown key", client.Get("/api/me", bearer("sk-unknown")), 401, "authentication_error",
         nullptr, "invalid_api_key"},
        {"unknown response format",
         client.Post("/v1/audio/transcriptions", bearer(key),
                     audio_form("RIFF", {{"response_format", "mp3"}})),
         400, "invalid_request_error", "response_format", "unsupported_value"},
        {"unknown granularity",
         client.Post("/v1/audio/transcriptions", bearer(key),
                     audio_form("RIFF", {{"timestamp_granularities[]", "letter"}})),
         400, "invalid_request_error", "timestamp_granularities", "unsupported_value"},
        {"chat not JSON", client.Post("/v1/chat/completions", bearer(key), "{", "application/json"),
         400, "invalid_request_error", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Stops at a request that got no HTTP answer, since the lines below read through the
        // result.
        ASSERT_TRUE(c.result) << c.name;
        EXPECT_EQ(c.result->status, c.status) << c.name;
        const json body = body_json(c.result);
        ASSERT_TRUE(body.contains("error")) << c.name << ": " << c.result->body;
        const json& error = body["error"];
        EXPECT_TRUE(error["message"].is_string()) << c.name;
        EXPECT_EQ(error["type"], c.type) << c.name;
        // OpenAI's clients read both members, null when there is nothing to say.
        ASSERT_TRUE(error.contains("param") && error.contains("code")) << c.name << ": " << error;
        EXPECT_EQ(error["param"], c.param) << c.name;
        EXPECT_EQ(error["code"], c.code) << c.name;
    }
}

}  // namespace
}  // namespace taliro::cloud_local
