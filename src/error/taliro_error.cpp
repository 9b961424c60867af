/*
 * Builds the application's errors and turns them into display text, JSON and catalogue entries.
 * One constant table, indexed by the error kind, supplies the names, display templates and message
 * types. The constructors keep kind and content in step, so display can choose its wording from
 * the content and still agree with the kind. The helpers at the end map I/O failures, HTTP client
 * failures and HTTP error answers onto these errors.
 */
#include "error/taliro_error.hpp"

#include <iterator>

#include <fmt/format.h>

namespace taliro {
namespace {

// A text row gives three values and takes the string describer by default; a record row leaves its
// template empty and names the describer of its detail type.
struct KindInfo {
    ErrorKind kind;
    std::string_view name;
    // The display template of a text variant, with one "{}" for the text; empty for the three
    // variants that carry fields.
    std::string_view text_display;
    // The type of the variant's `message` on the wire.
    TypeDescriber message = &describe_type<std::string>;
};

// Indexed by ErrorKind; the check below keeps the rows in the enum's order.
constexpr KindInfo kKinds[] = {
    {ErrorKind::FileNotFound, "FileNotFound", "File not found: {}"},
    {ErrorKind::FileReadError, "FileReadError", "Failed to read file: {}"},
    {ErrorKind::FileWriteError, "FileWriteError", "Failed to write file: {}"},
    {ErrorKind::DirectoryError, "DirectoryError", "Failed to create directory: {}"},
    {ErrorKind::DeleteError, "DeleteError", "Failed to delete file: {}"},
    {ErrorKind::RenameError, "RenameError", "Failed to rename file: {}"},
    {ErrorKind::NetworkError, "NetworkError", "Network error: {}"},
    {ErrorKind::ApiError, "ApiError", "", &describe_type<ApiErrorDetail>},
    {ErrorKind::ParseError, "ParseError", "Failed to parse response: {}"},
    {ErrorKind::MissingApiKey, "MissingApiKey", "API key is missing for {}"},
    {ErrorKind::UnknownProvider, "UnknownProvider", "Unknown provider: {}"},
    {ErrorKind::TranscriptionError, "TranscriptionError", "Transcription failed: {}"},
    {ErrorKind::FfmpegNotFound, "FfmpegNotFound", "FFmpeg is not installed: {}"},
    {ErrorKind::ChunkingError, "ChunkingError", "Audio chunking failed: {}"},
    {ErrorKind::ReportNotFound, "ReportNotFound", "Report not found: {}"},
    {ErrorKind::SerializationError, "SerializationError", "Serialization error: {}"},
    {ErrorKind::AppDataError, "AppDataError", "Failed to get app data directory: {}"},
    {ErrorKind::ConfigError, "ConfigError", "Configuration error: {}"},
    {ErrorKind::FrontmatterMissing, "FrontmatterMissing", "Frontmatter missing in {}"},
    {ErrorKind::FrontmatterInvalidYaml, "FrontmatterInvalidYaml", "",
     &describe_type<FrontmatterYamlDetail>},
    {ErrorKind::FrontmatterSchemaMismatch, "FrontmatterSchemaMismatch", "",
     &describe_type<FrontmatterFieldDetail>},
    {ErrorKind::ValidationError, "ValidationError", "Validation error: {}"},
    {ErrorKind::InternalError, "InternalError", "Internal error: {}"},
};

constexpr bool rows_follow_the_enum() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}
// The order check alone would still pass if the last row were dropped, and a lookup of that kind
// would then read past the table.
static_assert(std::size(kKinds) == kErrorKindCount, "one row per error kind");
static_assert(rows_follow_the_enum(), "rows in the order of ErrorKind");

// The kind is used directly as the row index, so it must be one of the enumerators.
const KindInfo& info(ErrorKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

// The empty template is the only mark of a record kind. A text row without a template would be
// taken for one, and its errors would be stored as InternalError.
bool is_record_kind(ErrorKind kind) {
    return info(kind).text_display.empty();
}

// Joins several lambdas into one visitor. std::visit needs a call for every alternative, so a
// content type added without its own lambda stops the build unless an existing one accepts it.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

// The code counts too: two errors that differ only there are unequal, while two absent codes are
// equal.
bool operator==(const ApiErrorDetail& a, const ApiErrorDetail& b) {
    return a.provider == b.provider && a.status == b.status && a.message == b.message &&
           a.code == b.code;
}
bool operator==(const FrontmatterYamlDetail& a, const FrontmatterYamlDetail& b) {
    return a.path == b.path && a.message == b.message;
}
bool operator==(const FrontmatterFieldDetail& a, const FrontmatterFieldDetail& b) {
    return a.path == b.path && a.field == b.field;
}

// A record kind passed with plain text becomes InternalError and keeps the text, because its own
// row has no template to show it with: ApiError with "x" displays as "Internal error: x".
TaliroError::TaliroError(ErrorKind kind, std::string text)
    : m_kind(is_record_kind(kind) ? ErrorKind::InternalError : kind), m_content(std::move(text)) {}

TaliroError::TaliroError(ApiErrorDetail detail)
    : m_kind(ErrorKind::ApiError), m_content(std::move(detail)) {}

TaliroError::TaliroError(FrontmatterYamlDetail detail)
    : m_kind(ErrorKind::FrontmatterInvalidYaml), m_content(std::move(detail)) {}

TaliroError::TaliroError(FrontmatterFieldDetail detail)
    : m_kind(ErrorKind::FrontmatterSchemaMismatch), m_content(std::move(detail)) {}

std::string_view error_kind_name(ErrorKind kind) {
    return info(kind).name;
}

// The view points into this error's own content, so it must not outlive the error.
std::string_view TaliroError::text() const {
    if (const auto* text = std::get_if<std::string>(&m_content)) return *text;
    return {};
}

std::string TaliroError::display() const {
    return std::visit(
        Overloaded{
            [&](const std::string& text) {
                // The template is picked from the table at run time, hence fmt::runtime, and a
                // malformed one would throw here instead of failing the build. The text is only an
                // argument, so braces inside it are printed as they are.
                return fmt::format(fmt::runtime(info(m_kind).text_display), text);
            },
            [](const ApiErrorDetail& d) {
                // Provider "cloud", status 401 and message "bad key" give "cloud API error (401):
                // bad key".
                return fmt::format("{} API error ({}): {}", d.provider, d.status, d.message);
            },
            [](const FrontmatterYamlDetail& d) {
                return fmt::format("Invalid YAML frontmatter in {}: {}", d.path, d.message);
            },
            [](const FrontmatterFieldDetail& d) {
                return fmt::format("Frontmatter schema mismatch in {}: {}", d.path, d.field);
            },
        },
        m_content);
}

nlohmann::json TaliroError::to_json() const {
    // The record variants' fields come from their wire declarations; a free-form object sorts
    // them.
    nlohmann::json message =
        std::visit([](const auto& content) { return nlohmann::json(to_wire(content)); }, m_content);
    return nlohmann::json{{"type", error_kind_name(m_kind)}, {"message", std::move(message)}};
}

OrderedJson describe_error_kinds(WireTypes& types) {
    OrderedJson kinds = OrderedJson::array();
    // Each row's describer is called with the shared types, so the record types are described
    // there while the array holds one entry per kind in table order.
    for (const KindInfo& row : kKinds)
        kinds.push_back({{"type", row.name}, {"message", row.message(types)}});
    return kinds;
}

TaliroError from_io_error(const std::error_code& error) {
    // Comparing with std::errc goes through the portable error condition, so a platform's own code
    // matches when it maps to "no such file". Anything else, such as a denied permission, becomes
    // FileReadError.
    const auto kind = error == std::errc::no_such_file_or_directory ? ErrorKind::FileNotFound
                                                                    : ErrorKind::FileReadError;
    return TaliroError(kind, error.message());
}

TaliroError from_http_error(std::string client_text) {
    return TaliroError(ErrorKind::NetworkError, std::move(client_text));
}

namespace {

// A string member of the `error` object of a JSON answer body.
std::optional<std::string> json_error_field(std::string_view body, std::string_view field) {
    // With exceptions off, a body that is not JSON, an empty one included, parses to a discarded
    // value, which is no object and so ends in nullopt on the next line.
    const auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    const auto error = parsed.find("error");
    // An error member that is a plain string, as in {"error": "busy"}, has no fields to look up.
    if (error == parsed.end() || !error->is_object()) return std::nullopt;
    const auto text = error->find(field);
    // A value of another type counts as absent: a numeric code 404 is not turned into text.
    if (text == error->end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace

std::optional<std::string> json_error_message(std::string_view body) {
    return json_error_field(body, "message");
}

std::optional<std::string> json_error_code(std::string_view body) {
    return json_error_field(body, "code");
}

TaliroError api_error(std::string provider, std::uint16_t status, std::string_view body) {
    // The fallback applies only when no message string was found. {"error": {"message": "bad
    // key"}} gives "bad key", the plain body "Bad gateway" is kept whole, and an empty message
    // string stays empty.
    std::string message = json_error_message(body).value_or(std::string(body));
    return TaliroError(ApiErrorDetail{std::move(provider), status, std::move(message)});
}

}  // namespace taliro
