#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cloud_local/upload.hpp"

namespace taliro::cloud_local {

// An OpenAI-compatible server that does the model work instead of the local engines.
struct Upstream {
    std::string base_url;  // e.g. "http://127.0.0.1:8080/v1"
    std::string key;       // sent as its bearer key; may be empty
    // Replaces the model named in a forwarded chat request (servers such as Ollama need their
    // own model names); when absent the request goes out unchanged.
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

// POSTs a received form again: the same fields in the same order, and the same file.
tl::expected<UpstreamAnswer, std::string> post_form_to_upstream(const Upstream& upstream,
                                                                std::string_view path,
                                                                const UploadedForm& form,
                                                                std::chrono::seconds time_limit);

// The upstream's URL for a path, as named in error messages.
std::string upstream_url(const Upstream& upstream, std::string_view path);

}  // namespace taliro::cloud_local
