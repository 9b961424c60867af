/*
 * Checks how one error value is rendered in two forms, a sentence for display and a JSON wire
 * text, and how errors are built from I/O codes, HTTP failures and API response bodies. A
 * table-driven test walks the error kinds in order and compares name, sentence and JSON, and the
 * later tests each pin down a single rule of construction or rendering. The tests share no state.
 * Wire forms are mostly compared as exact text, so key order and escaping count as much as the
 * values.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "error/taliro_error.hpp"

namespace taliro {
namespace {

struct VariantCase {
    TaliroError error;
    std::string_view type;
    std::string_view display;
    // Empty in the rows built from plain text, whose JSON the loop assembles from `type`. Rows
    // holding a detail record spell it out, because their message is an object and not a string.
    std::string_view wire;
};

TEST(TaliroErrorTest, EveryVariantDisplaysAndSerialisesAsSpecified) {
    // The quotes in the sample text tell the two forms apart: the display sentence keeps them
    // bare, while the JSON has to escape them.
    const auto text = [](ErrorKind kind) { return TaliroError(kind, "x \"y\""); };
    const std::vector<VariantCase> cases = {
        {text(ErrorKind::FileNotFound), "FileNotFound", "File not found: x \"y\""},
        {text(ErrorKind::FileReadError), "FileReadError", "Failed to read file: x \"y\""},
        {text(ErrorKind::FileWriteError), "FileWriteError", "Failed to write file: x \"y\""},
        {text(ErrorKind::DirectoryError), "DirectoryError", "Failed to create directory: x \"y\""},
        {text(ErrorKind::DeleteError), "DeleteError", "Failed to delete file: x \"y\""},
        {text(ErrorKind::RenameError), "RenameError", "Failed to rename file: x \"y\""},
        {text(ErrorKind::NetworkError), "NetworkError", "Network error: x \"y\""},
        {TaliroError(ApiErrorDetail{"Taliro Cloud", 402, "Insufficient credit"}), "ApiError",
         "Taliro Cloud API error (402): Insufficient credit",
         R"({"message":{"message":"Insufficient credit","provider":"Taliro Cloud","status":402},"type":"ApiError"})"},
        {text(ErrorKind::ParseError), "ParseError", "Failed to parse response: x \"y\""},
        {text(ErrorKind::MissingApiKey), "MissingApiKey", "API key is missing for x \"y\""},
        {text(ErrorKind::UnknownProvider), "UnknownProvider", "Unknown provider: x \"y\""},
        {text(ErrorKind::TranscriptionError), "TranscriptionError",
         "Transcription failed: x \"y\""},
        {text(ErrorKind::FfmpegNotFound), "FfmpegNotFound", "FFmpeg is not installed: x \"y\""},
        {text(ErrorKind::ChunkingError), "ChunkingError", "Audio chunking failed: x \"y\""},
        {text(ErrorKind::ReportNotFound), "ReportNotFound", "Report not found: x \"y\""},
        {text(ErrorKind::SerializationError), "SerializationError", "Serialization error: x \"y\""},
        {text(ErrorKind::AppDataError), "AppDataError",
         "Failed to get app data directory: x \"y\""},
        {text(ErrorKind::ConfigError), "ConfigError", "Configuration error: x \"y\""},
        {text(ErrorKind::FrontmatterMissing), "FrontmatterMissing",
         "Frontmatter missing in x \"y\""},
        {TaliroError(FrontmatterYamlDetail{"/a.md", "bad indent"}), "FrontmatterInvalidYaml",
         "Invalid YAML frontmatter in /a.md: bad indent",
         R"({"message":{"message":"bad indent","path":"/a.md"},"type":"FrontmatterInvalidYaml"})"},
        {TaliroError(FrontmatterFieldDetail{"/a.md", "title"}), "FrontmatterSchemaMismatch",
         "Frontmatter schema mismatch in /a.md: title",
         R"({"message":{"field":"title","path":"/a.md"},"type":"FrontmatterSchemaMismatch"})"},
        {text(ErrorKind::ValidationError), "ValidationError", "Validation error: x \"y\""},
        {text(ErrorKind::InternalError), "InternalError", "Internal error: x \"y\""},
    };
    // The loop relies on row position, so a missing or surplus row ends the test here, before any
    // row is compared.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(kErrorKindCount));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.type);
        // The row index stands for the enum value: ApiError is the eighth row, so its kind must
        // convert to 7. Reordering the enum or the table alone fails this check.
        EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), i) << "declaration order";
        EXPECT_EQ(error_kind_name(c.error.kind()), c.type);
        EXPECT_EQ(c.error.display(), c.display);
        // For ConfigError this gives {"message":"x \"y\"","type":"ConfigError"}. The backslashes
        // belong to the expected JSON, since a raw literal leaves them as they are.
        const std::string wire =
            c.wire.empty() ? R"({"message":"x \"y\"","type":")" + std::string(c.type) + "\"}"
                           : std::string(c.wire);
        EXPECT_EQ(to_json_text(c.error.to_json()), wire);
    }
}

TEST(TaliroErrorTest, TheDisplayPrefixNeverEntersTheWireForm) {
    const TaliroError error(ErrorKind::ConfigError, "Failed to get app data directory: no HOME");
    // The content resembles another kind's prefix, yet it has to reach the wire verbatim. Only the
    // display sentence gains the prefix of the error's own kind.
    EXPECT_EQ(error.to_json()["message"], "Failed to get app data directory: no HOME");
    EXPECT_EQ(error.display(), "Configuration error: Failed to get app data directory: no HOME");
}

TEST(TaliroErrorTest, IoErrorsBecomeFileNotFoundOrFileReadError) {
    const auto missing = from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(missing.kind(), ErrorKind::FileNotFound);
    // The expected text comes from the same error code, so this check doesn't depend on the
    // platform's wording.
    EXPECT_EQ(missing.text(), std::make_error_code(std::errc::no_such_file_or_directory).message());

    const auto denied = from_io_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(denied.kind(), ErrorKind::FileReadError);
    // Here the wording itself is pinned. Any change to how the system's message is passed on shows
    // up as a text mismatch.
    EXPECT_EQ(denied.text(), "Permission denied");

    const auto network = from_http_error("Couldn't connect to server");
    EXPECT_EQ(network.display(), "Network error: Couldn't connect to server");
}

// The rows cover a usable message, a numeric one, an `error` that isn't an object, a body with no
// `error`, a body that isn't JSON, and an empty body. In all but the first the body itself becomes
// the message, unchanged.
TEST(TaliroErrorTest, ApiErrorTakesTheBodysErrorMessageOnlyWhenItIsAString) {
    struct Case {
        std::string_view body;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {R"({"error":{"message":"Out of credit","code":7}})", "Out of credit"},
        {R"({"error":{"message":42}})", R"({"error":{"message":42}})"},
        {R"({"error":"flat text"})", R"({"error":"flat text"})"},
        {R"({"detail":"Not found"})", R"({"detail":"Not found"})"},
        {"<html>Bad gateway</html>", "<html>Bad gateway</html>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto error = api_error("Taliro Cloud", 502, c.body);
        ASSERT_EQ(error.kind(), ErrorKind::ApiError);
        // The reference points into `error`, which lives until the end of this pass. `std::get`
        // throws if the content holds another alternative.
        const auto& detail = std::get<ApiErrorDetail>(error.content());
        EXPECT_EQ(detail.provider, "Taliro Cloud");
        EXPECT_EQ(detail.status, 502);
        EXPECT_EQ(detail.message, c.message);
    }
}

// A code counts only as a string inside the `error` object. A number, a code at the top level and
// a body that isn't JSON each give nullopt rather than an exception.
TEST(TaliroErrorTest, TheCodeOfAnErrorBodyIsReadOnlyWhenItIsAString) {
    EXPECT_EQ(
        json_error_code(R"({"error":{"message":"English only","code":"unsupported_language"}})"),
        "unsupported_language");
    EXPECT_EQ(json_error_code(R"({"error":{"message":"Out of credit","code":7}})"), std::nullopt);
    EXPECT_EQ(json_error_code(R"({"code":"unsupported_language"})"), std::nullopt);
    EXPECT_EQ(json_error_code("<html>Bad gateway</html>"), std::nullopt);
}

TEST(TaliroErrorTest, AnApiErrorsCodeReachesTheWireFormOnlyWhenItHasOne) {
    const TaliroError refused(
        ApiErrorDetail{"Taliro Cloud", 400, "English only", "unsupported_language"});
    // The `code` key appears only because the record has a fourth value. The three-value record in
    // the variant table serialises without the key, not with a null or empty one.
    EXPECT_EQ(to_json_text(refused.to_json()),
              R"({"message":{"code":"unsupported_language","message":"English only",)"
              R"("provider":"Taliro Cloud","status":400},"type":"ApiError"})");
    EXPECT_EQ(refused.display(), "Taliro Cloud API error (400): English only");
}

// ApiError normally carries a detail record. Given plain text instead, it goes out on the wire as
// InternalError with the text kept, so a reader of ApiError never meets a string where it expects
// an object.
TEST(TaliroErrorTest, ARecordKindGivenAsTextStaysSerialisable) {
    const TaliroError error(ErrorKind::ApiError, "misuse");
    EXPECT_EQ(to_json_text(error.to_json()), R"({"message":"misuse","type":"InternalError"})");
}

}  // namespace
}  // namespace taliro
