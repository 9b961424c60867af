#include "cloud_local/upstream.hpp"

#include <curl/curl.h>

#include "platform/c_handle.hpp"

namespace taliro::cloud_local {
namespace {

using Easy = CHandle<CURL, curl_easy_cleanup>;
using Headers = CHandle<curl_slist, curl_slist_free_all>;
using Mime = CHandle<curl_mime, curl_mime_free>;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Sends what `easy` has been given and reads the whole answer.
tl::expected<UpstreamAnswer, std::string> perform(CURL* easy, const Upstream& upstream,
                                                  std::string_view path,
                                                  std::string_view content_type,
                                                  std::chrono::seconds time_limit) {
    const std::string url = upstream_url(upstream, path);
    Headers headers;
    const auto add = [&headers](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    if (!upstream.key.empty()) add("Authorization: Bearer " + upstream.key);
    if (!content_type.empty()) add("Content-Type: " + std::string(content_type));
    // A large body must not wait for a "100 Continue" the server may never send.
    add("Expect:");

    UpstreamAnswer answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count() * 1000));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK)
        return tl::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) answer.content_type = type;
    return answer;
}

}  // namespace

std::string upstream_url(const Upstream& upstream, std::string_view path) {
    std::string_view base = upstream.base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

tl::expected<UpstreamAnswer, std::string> post_to_upstream(const Upstream& upstream,
                                                           std::string_view path,
                                                           std::string_view content_type,
                                                           std::string_view body,
                                                           std::chrono::seconds time_limit) {
    Easy easy(curl_easy_init());
    if (!easy) return tl::unexpected(std::string("libcurl could not be set up"));
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return perform(easy.get(), upstream, path, content_type, time_limit);
}

tl::expected<UpstreamAnswer, std::string> post_form_to_upstream(const Upstream& upstream,
                                                                std::string_view path,
                                                                const UploadedForm& form,
                                                                std::chrono::seconds time_limit) {
    Easy easy(curl_easy_init());
    if (!easy) return tl::unexpected(std::string("libcurl could not be set up"));
    Mime mime(curl_mime_init(easy.get()));
    if (form.file) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, "file");
        if (curl_mime_filedata(part, form.file->stored.path().c_str()) != CURLE_OK)
            return tl::unexpected(std::string("the upload could not be read back"));
        curl_mime_filename(part, form.file->file_name.c_str());
        if (!form.file->content_type.empty()) curl_mime_type(part, form.file->content_type.c_str());
    }
    for (const auto& [name, value] : form.fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    return perform(easy.get(), upstream, path, {}, time_limit);
}

}  // namespace taliro::cloud_local
