#pragma once

#include <filesystem>

#include "error/taliro_error.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro {

// A speech-to-text service. A provider is built for one file (or one chunk), used for one
// transcription and dropped; providers share nothing, so several may run at once.
class TranscriptionProvider {
  public:
    virtual ~TranscriptionProvider() = default;

    // Uploads the file and reads the service's answer. Blocks the calling worker until the
    // answer or a failure arrives. The file is never modified or deleted.
    virtual Result<Transcript> transcribe(const std::filesystem::path& file) const = 0;

    // True when the provider has what it needs to send a request.
    virtual bool is_ready() const = 0;
};

}  // namespace taliro
