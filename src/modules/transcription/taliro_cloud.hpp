#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "modules/transcription/transcription_provider.hpp"

namespace taliro {

// Connecting, uploading and waiting for the transcript together.
inline constexpr std::chrono::milliseconds kUploadTimeLimit = std::chrono::seconds(300);

// The transcription endpoint of the Taliro Cloud proxy: one multipart upload per file, answered
// in the verbose JSON form. Each call builds its own HTTP client with `time_limit` for the whole
// request and streams the file from disk, so no upload is ever held in memory.
class TaliroCloudTranscriptionProvider final : public TranscriptionProvider {
  public:
    // `endpoint` is the credential's proxy endpoint, with or without its "/v1"; `language` is
    // sent as given when present.
    TaliroCloudTranscriptionProvider(std::string api_key, std::string model, std::string endpoint,
                                     std::optional<std::string> language,
                                     std::chrono::milliseconds time_limit = kUploadTimeLimit);

    Result<Transcript> transcribe(const std::filesystem::path& file) const override;
    bool is_ready() const override;

  private:
    std::string m_api_key;
    std::string m_model;
    std::string m_endpoint;
    std::optional<std::string> m_language;
    std::chrono::milliseconds m_time_limit;
};

// FileNotFound "Audio file not found at: {file}" when nothing is there, as with a recording
// deleted meanwhile.
Result<void> require_audio_file(const std::filesystem::path& file);

// The endpoint without trailing slashes and without a final "/v1", followed by
// "/v1/audio/transcriptions".
std::string transcriptions_url(std::string_view endpoint);

}  // namespace taliro
