#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <curl/curl.h>
#include <tl/expected.hpp>

#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

// An OpenAI-compatible server that does the model work instead of the local engines.
struct Upstream {
    std::string base_url;  // e.g. "http://127.0.0.1:8080/v1"
    std::string key;       // sent as its bearer key; may be empty
    // Replaces the model named in a forwarded request (servers such as Ollama need their own
    // model names); when absent the request goes out unchanged.
    std::optional<std::string> model;
};

struct UpstreamAnswer {
    long status = 0;
    std::string content_type;
    std::string body;

    bool is_success() const { return status >= 200 && status <= 299; }
};

// POSTs a body unchanged to the upstream's base URL followed by `path`. Fails only when no
// answer came; the text is libcurl's explanation.
tl::expected<UpstreamAnswer, std::string> post_to_upstream(const Upstream& upstream,
                                                           std::string_view path,
                                                           std::string_view content_type,
                                                           std::string_view body,
                                                           std::chrono::seconds time_limit);

// POSTs a received form again: the same fields in the same order, and the same file; only the
// model is the upstream's own when it names one.
tl::expected<UpstreamAnswer, std::string> post_form_to_upstream(const Upstream& upstream,
                                                                std::string_view path,
                                                                const UploadedForm& form,
                                                                std::chrono::seconds time_limit);

// A POST to the upstream whose answer is read as it arrives, on a thread of its own. The request
// is abandoned when this goes away first.
class UpstreamStream {
  public:
    static std::unique_ptr<UpstreamStream> post(const Upstream& upstream, std::string_view path,
                                                std::string_view content_type, std::string body,
                                                std::chrono::seconds time_limit);
    UpstreamStream(const UpstreamStream&) = delete;
    UpstreamStream& operator=(const UpstreamStream&) = delete;
    ~UpstreamStream();

    // Waits for the answer's status and content type (its body is left empty); fails only when
    // no answer came, with libcurl's explanation.
    tl::expected<UpstreamAnswer, std::string> head();
    // Waits for the next piece of the body; nothing once the body has ended.
    std::optional<std::string> next();
    // Once next() has answered nothing: why the body ended early, or nothing when it came whole.
    std::optional<std::string> failure();

  private:
    UpstreamStream() = default;
    void run(const Upstream& upstream, std::string path, std::string content_type,
             std::chrono::seconds time_limit);
    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self);
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::string m_body;
    CURL* m_easy = nullptr;  // used by the transfer's own thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_pieces;
    std::optional<UpstreamAnswer> m_head;
    std::optional<std::string> m_failure;
    bool m_finished = false;
    std::atomic<bool> m_abandoned{false};
    std::jthread m_thread;
};

// Why `url` cannot be an upstream's base URL (only http and https are spoken), or nothing.
std::optional<std::string> base_url_problem(std::string_view url);

// The upstream's URL for a path, as named in error messages.
std::string upstream_url(const Upstream& upstream, std::string_view path);

}  // namespace taliro::cloud_local
