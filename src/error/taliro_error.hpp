#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/wire.hpp"

namespace taliro {

// The variants of TaliroError, in their declaration order. The names are the `type` strings
// of the wire form.
enum class ErrorKind : std::uint8_t {
    FileNotFound,
    FileReadError,
    FileWriteError,
    DirectoryError,
    DeleteError,
    RenameError,
    NetworkError,
    ApiError,
    ParseError,
    MissingApiKey,
    UnknownProvider,
    TranscriptionError,
    FfmpegNotFound,
    ChunkingError,
    ReportNotFound,
    SerializationError,
    AppDataError,
    ConfigError,
    FrontmatterMissing,
    FrontmatterInvalidYaml,
    FrontmatterSchemaMismatch,
    ValidationError,
    InternalError,
};

inline constexpr int kErrorKindCount = 23;

struct ApiErrorDetail {
    std::string provider;
    std::uint16_t status = 0;
    std::string message;
    // The service's own name for the failure (its error.code, such as "unsupported_language"),
    // so that the page can offer a remedy; absent when the answer names none.
    std::optional<std::string> code = std::nullopt;

    static constexpr auto kWire = wire_record(
        "ApiErrorDetail", field("provider", &ApiErrorDetail::provider),
        field("status", &ApiErrorDetail::status), field("message", &ApiErrorDetail::message),
        omittable_field("code", &ApiErrorDetail::code));
};

struct FrontmatterYamlDetail {
    std::string path;
    std::string message;

    static constexpr auto kWire =
        wire_record("FrontmatterYamlDetail", field("path", &FrontmatterYamlDetail::path),
                    field("message", &FrontmatterYamlDetail::message));
};

struct FrontmatterFieldDetail {
    std::string path;
    std::string field;

    // Qualified: the member `field` hides the wire helper of that name.
    static constexpr auto kWire =
        wire_record("FrontmatterFieldDetail", taliro::field("path", &FrontmatterFieldDetail::path),
                    taliro::field("field", &FrontmatterFieldDetail::field));
};

// The one error type of every command. Twenty variants carry a text; ApiError and the two
// frontmatter variants carry named fields.
class TaliroError {
  public:
    using Content =
        std::variant<std::string, ApiErrorDetail, FrontmatterYamlDetail, FrontmatterFieldDetail>;

    // A text variant. Passing one of the three record kinds is a programming error; such an
    // error is kept as InternalError so that it still serialises to a valid object.
    TaliroError(ErrorKind kind, std::string text);
    explicit TaliroError(ApiErrorDetail detail);
    explicit TaliroError(FrontmatterYamlDetail detail);
    explicit TaliroError(FrontmatterFieldDetail detail);

    ErrorKind kind() const { return m_kind; }
    const Content& content() const { return m_content; }
    // The text of a text variant; empty for the record variants.
    std::string_view text() const;

    // The human-readable form used in log lines and event payloads.
    std::string display() const;
    // The wire form: {"message": ..., "type": ...} with every object's keys sorted.
    nlohmann::json to_json() const;

    friend bool operator==(const TaliroError&, const TaliroError&) = default;

  private:
    ErrorKind m_kind;
    Content m_content;
};

bool operator==(const ApiErrorDetail&, const ApiErrorDetail&);
bool operator==(const FrontmatterYamlDetail&, const FrontmatterYamlDetail&);
bool operator==(const FrontmatterFieldDetail&, const FrontmatterFieldDetail&);

// The variant's name as it appears in `type`.
std::string_view error_kind_name(ErrorKind kind);

// Every variant as the page's catalogue shows it, in declaration order:
// [{"type": NAME, "message": TYPE}, ...], the record types described into `types`.
OrderedJson describe_error_kinds(WireTypes& types);

template <typename T>
using Result = tl::expected<T, TaliroError>;

inline tl::unexpected<TaliroError> fail(ErrorKind kind, std::string text) {
    return tl::unexpected<TaliroError>(TaliroError(kind, std::move(text)));
}

// An operating-system I/O error: FileNotFound when the kind is "not found", else FileReadError,
// carrying the error's own text.
TaliroError from_io_error(const std::error_code& error);

// An HTTP-client failure (connection, time-out, body decoding) carrying the client's text.
TaliroError from_http_error(std::string client_text);

// The `message` string of the `error` object of a JSON answer body, when it has one.
std::optional<std::string> json_error_message(std::string_view body);
// The `code` string of the `error` object of a JSON answer body, when it has one.
std::optional<std::string> json_error_code(std::string_view body);

// An HTTP failure status: the message is the body's error.message when the body is JSON and has
// one as a string, otherwise the whole body unchanged.
TaliroError api_error(std::string provider, std::uint16_t status, std::string_view body);

}  // namespace taliro
