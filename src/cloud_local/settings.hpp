#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cloud_local/tariff.hpp"
#include "cloud_local/upstream.hpp"

namespace taliro::cloud_local {

inline constexpr std::size_t kMiB = 1024 * 1024;

// What the service needs to answer requests; filled from the command line.
struct ServiceSettings {
    // "http://127.0.0.1:PORT": where the pages and the proxy are reached; known once bound.
    std::string public_base;
    Micros starting_credit = 5 * kMicrosPerEuro;
    std::string ffmpeg = "ffmpeg";
    std::filesystem::path model_dir;
    // Uploads are kept here while a request runs; the directory is emptied at start-up.
    std::filesystem::path scratch_dir;
    double max_audio_seconds = 2 * 3600;
    std::size_t max_upload_bytes = 100 * kMiB;
    std::size_t max_chat_bytes = 4 * kMiB;
    // Recognitions that hold their audio in memory at once; more wait their turn. A meeting
    // sends both of its sides together.
    std::size_t recognitions_at_once = 2;
    // The upstreams at start; the control call changes them while the service runs.
    std::optional<Upstream> chat_upstream;
    std::optional<Upstream> transcription_upstream;
    // What a control request must carry; empty: the service takes no control requests.
    std::string control_token;
    // Takes the log line of each request; when empty, the lines go to standard error.
    std::function<void(const std::string&)> log_line;
};

}  // namespace taliro::cloud_local
