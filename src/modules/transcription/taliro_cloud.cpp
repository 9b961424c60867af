#include "modules/transcription/taliro_cloud.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "modules/transcription/verbose_json.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"
#include "platform/http_client.hpp"

namespace taliro {
namespace {

constexpr std::string_view kProviderLabel = "Taliro Cloud";

// The name the service sees: the file's own, so a chunk is named as a chunk.
std::string upload_file_name(const std::filesystem::path& file) {
    const auto name = last_component(file);
    return name && is_valid_utf8(*name) ? *name : std::string("audio.wav");
}

// The status shown for a failure the service reported after it had answered 200: it failed behind
// the gateway that accepted the request.
constexpr std::uint16_t kFailedLateStatus = 502;

// The service's explanation of a failure: its error.message, else its detail, else the body.
std::string failure_message(const std::string& body) {
    if (auto message = json_error_message(body)) return std::move(*message);
    const auto answer = read_json(body);
    if (answer && answer->is_object()) {
        const auto detail = answer->find("detail");
        if (detail != answer->end() && detail->is_string()) return detail->get<std::string>();
    }
    return body;
}

}  // namespace

TaliroCloudTranscriptionProvider::TaliroCloudTranscriptionProvider(
    std::string api_key, std::string model, std::string endpoint,
    std::optional<std::string> language, std::chrono::milliseconds time_limit)
    : m_api_key(std::move(api_key)),
      m_model(std::move(model)),
      m_endpoint(std::move(endpoint)),
      m_language(std::move(language)),
      m_time_limit(time_limit) {}

bool TaliroCloudTranscriptionProvider::is_ready() const {
    return !is_blank(m_api_key) && !is_blank(m_endpoint);
}

Result<void> require_audio_file(const std::filesystem::path& file) {
    if (!exists_following_links(file))
        return fail(ErrorKind::FileNotFound, "Audio file not found at: " + file.string());
    return {};
}

std::string transcriptions_url(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    if (endpoint.ends_with("/v1")) endpoint.remove_suffix(3);
    return std::string(endpoint) + "/v1/audio/transcriptions";
}

Result<Transcript> TaliroCloudTranscriptionProvider::transcribe(
    const std::filesystem::path& file) const {
    if (!is_ready()) return fail(ErrorKind::MissingApiKey, std::string(kProviderLabel));

    TALIRO_RETURN_IF_ERROR(require_audio_file(file));
    // The upload streams the file while sending; an unreadable file is caught here, so that it is
    // reported as such rather than as a failed transfer.
    if (auto readable = check_readable(file); !readable)
        return fail(ErrorKind::FileReadError, "Failed to read file: " + readable.error().message());

    FormBody form{{
        FilePart{"file", file, upload_file_name(file), "application/octet-stream"},
        TextPart{"model", m_model},
        TextPart{"response_format", "verbose_json"},
    }};
    if (m_language && !is_blank(*m_language))
        form.parts.emplace_back(TextPart{"language", *m_language});

    auto client = HttpClient::create(m_time_limit);
    if (!client)
        return fail(ErrorKind::InternalError, "Failed to create HTTP client: " + client.error());

    const std::string url = transcriptions_url(m_endpoint);
    auto response = client->send({.method = HttpMethod::Post,
                                  .url = url,
                                  .bearer_token = m_api_key,
                                  .body = std::move(form)});
    if (!response) {
        if (response.error().stage == HttpFailure::Stage::Form)
            return fail(ErrorKind::InternalError,
                        "Failed to create multipart part: " + response.error().text);
        return tl::unexpected(from_http_error(std::move(response.error().text)));
    }
    std::uint16_t status = response->status;
    if (response->is_success()) {
        auto transcript = parse_verbose_json(response->text);
        // A service that starts its answer before the work is done can only report a later
        // failure in the body: an error object in place of the transcript is that failure.
        if (transcript || !json_error_message(response->text)) return transcript;
        status = kFailedLateStatus;
    }
    return tl::unexpected(TaliroError(
        ApiErrorDetail{std::string(kProviderLabel), status,
                       fmt::format("{} (POST {})", failure_message(response->text), url),
                       json_error_code(response->text)}));
}

}  // namespace taliro
