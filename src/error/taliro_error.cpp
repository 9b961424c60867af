#include "error/taliro_error.hpp"

#include <fmt/format.h>
#include <array>

namespace taliro {
namespace {

constexpr std::array<std::string_view, kErrorKindCount> kNames = {
    "FileNotFound",
    "FileReadError",
    "FileWriteError",
    "DirectoryError",
    "DeleteError",
    "RenameError",
    "NetworkError",
    "ApiError",
    "ParseError",
    "MissingApiKey",
    "UnknownProvider",
    "TranscriptionError",
    "FfmpegNotFound",
    "ChunkingError",
    "ReportNotFound",
    "SerializationError",
    "AppDataError",
    "ConfigError",
    "FrontmatterMissing",
    "FrontmatterInvalidYaml",
    "FrontmatterSchemaMismatch",
    "ValidationError",
    "InternalError",
};

// Display templates of the text variants; each has one "{}" for the text.
constexpr std::array<std::string_view, kErrorKindCount> kTextDisplay = {
    "File not found: {}",
    "Failed to read file: {}",
    "Failed to write file: {}",
    "Failed to create directory: {}",
    "Failed to delete file: {}",
    "Failed to rename file: {}",
    "Network error: {}",
    "",  // ApiError carries fields
    "Failed to parse response: {}",
    "API key is missing for {}",
    "Unknown provider: {}",
    "Transcription failed: {}",
    "FFmpeg is not installed: {}",
    "Audio chunking failed: {}",
    "Report not found: {}",
    "Serialization error: {}",
    "Failed to get app data directory: {}",
    "Configuration error: {}",
    "Frontmatter missing in {}",
    "",  // FrontmatterInvalidYaml carries fields
    "",  // FrontmatterSchemaMismatch carries fields
    "Validation error: {}",
    "Internal error: {}",
};

bool is_record_kind(ErrorKind kind) {
    return kind == ErrorKind::ApiError || kind == ErrorKind::FrontmatterInvalidYaml ||
           kind == ErrorKind::FrontmatterSchemaMismatch;
}

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

bool operator==(const ApiErrorDetail& a, const ApiErrorDetail& b) {
    return a.provider == b.provider && a.status == b.status && a.message == b.message;
}
bool operator==(const FrontmatterYamlDetail& a, const FrontmatterYamlDetail& b) {
    return a.path == b.path && a.message == b.message;
}
bool operator==(const FrontmatterFieldDetail& a, const FrontmatterFieldDetail& b) {
    return a.path == b.path && a.field == b.field;
}

TaliroError::TaliroError(ErrorKind kind, std::string text)
    : m_kind(is_record_kind(kind) ? ErrorKind::InternalError : kind), m_content(std::move(text)) {}

TaliroError::TaliroError(ApiErrorDetail detail)
    : m_kind(ErrorKind::ApiError), m_content(std::move(detail)) {}

TaliroError::TaliroError(FrontmatterYamlDetail detail)
    : m_kind(ErrorKind::FrontmatterInvalidYaml), m_content(std::move(detail)) {}

TaliroError::TaliroError(FrontmatterFieldDetail detail)
    : m_kind(ErrorKind::FrontmatterSchemaMismatch), m_content(std::move(detail)) {}

std::string_view error_kind_name(ErrorKind kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view TaliroError::text() const {
    if (const auto* text = std::get_if<std::string>(&m_content)) return *text;
    return {};
}

std::string TaliroError::display() const {
    return std::visit(
        Overloaded{
            [&](const std::string& text) {
                return fmt::format(fmt::runtime(kTextDisplay[static_cast<std::size_t>(m_kind)]),
                                   text);
            },
            [](const ApiErrorDetail& d) {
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
    nlohmann::json message = std::visit(
        Overloaded{
            [](const std::string& text) { return nlohmann::json(text); },
            [](const ApiErrorDetail& d) {
                return nlohmann::json{
                    {"provider", d.provider}, {"status", d.status}, {"message", d.message}};
            },
            [](const FrontmatterYamlDetail& d) {
                return nlohmann::json{{"path", d.path}, {"message", d.message}};
            },
            [](const FrontmatterFieldDetail& d) {
                return nlohmann::json{{"path", d.path}, {"field", d.field}};
            },
        },
        m_content);
    return nlohmann::json{{"type", error_kind_name(m_kind)}, {"message", std::move(message)}};
}

TaliroError from_io_error(const std::error_code& error) {
    const auto kind = error == std::errc::no_such_file_or_directory ? ErrorKind::FileNotFound
                                                                    : ErrorKind::FileReadError;
    return TaliroError(kind, error.message());
}

TaliroError from_http_error(std::string client_text) {
    return TaliroError(ErrorKind::NetworkError, std::move(client_text));
}

std::optional<std::string> json_error_message(std::string_view body) {
    const auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object()) return std::nullopt;
    const auto text = error->find("message");
    if (text == error->end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

TaliroError api_error(std::string provider, std::uint16_t status, std::string_view body) {
    std::string message = json_error_message(body).value_or(std::string(body));
    return TaliroError(ApiErrorDetail{std::move(provider), status, std::move(message)});
}

}  // namespace taliro
