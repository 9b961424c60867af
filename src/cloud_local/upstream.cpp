/*
 * Sends POST requests to an upstream through libcurl, either waiting for the whole answer or
 * handing it over piece by piece. Transfer holds what both ways share: it is configured first,
 * then given a body or form, then performed. UpstreamStream runs its transfer on its own thread,
 * whose callbacks fill a queue that head() and next() wait on; one mutex guards the queue, the
 * head, the failure and the finished flag. An HTTP error status is still an answer here, and an
 * error result means that the transfer itself failed.
 */
#include "cloud_local/upstream.hpp"

#include <curl/curl.h>

#include "platform/c_handle.hpp"

namespace taliro::cloud_local {
namespace {

using Easy = CHandle<CURL, curl_easy_cleanup>;
using Headers = CHandle<curl_slist, curl_slist_free_all>;
using Mime = CHandle<curl_mime, curl_mime_free>;

constexpr const char* kNoLibcurl = "libcurl could not be set up";

// libcurl takes any return value other than the number of bytes offered as a failed write and ends
// the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The status and content type of the answer received so far, without its body.
UpstreamAnswer answer_head(CURL* easy) {
    UpstreamAnswer answer;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    // Stays null when the answer names no content type, and must not be assigned to a string then.
    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) answer.content_type = type;
    return answer;
}

// A transfer's handle, its header lines and the room for libcurl's explanation of a failure.
struct Transfer {
    // libcurl keeps pointers to the header list and the error buffer, so a Transfer must stay in
    // place, and alive, from configure() until the transfer has ended.
    Easy easy{curl_easy_init()};
    Headers headers;
    char error[CURL_ERROR_SIZE] = {};

    // Points the handle at the upstream's `path` with the key, the content type and the limit.
    void configure(const Upstream& upstream, std::string_view path, std::string_view content_type,
                   std::chrono::seconds time_limit) {
        const auto add = [this](const std::string& line) {
            // Appending returns the head of the list. The old pointer is released first, or
            // reset() would free the very list that was just extended.
            headers.reset(curl_slist_append(headers.release(), line.c_str()));
        };
        if (!upstream.key.empty()) add("Authorization: Bearer " + upstream.key);
        if (!content_type.empty()) add("Content-Type: " + std::string(content_type));
        // A large body must not wait for a "100 Continue" the server may never send.
        add("Expect:");
        const std::string url = upstream_url(upstream, path);
        // libcurl copies the address, so the local string may go; the header list below is not
        // copied.
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
        // The limit covers the whole transfer, not just the connection: 300 seconds become 300000
        // ms.
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS,
                         static_cast<long>(time_limit.count() * 1000));
        // Transfers run on several threads, and libcurl's timeouts must not rely on signals, which
        // belong to the whole process.
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
    }

    // The body is borrowed, not copied, and has to outlive the transfer. Its size is given
    // explicitly because a string_view need not end in a zero byte and may contain some.
    void post(std::string_view body) {
        curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
    }

    // libcurl does not fill the buffer for every failure; the general text for the code stands in
    // when it is empty.
    std::string explanation(CURLcode code) const {
        return error[0] != '\0' ? error : curl_easy_strerror(code);
    }

    // Sends what the handle has been given and reads the whole answer.
    tl::expected<UpstreamAnswer, std::string> perform() {
        std::string body;
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(easy.get());
        // Whatever part of the body had arrived is dropped with the failure.
        if (code != CURLE_OK) return tl::unexpected(explanation(code));
        UpstreamAnswer answer = answer_head(easy.get());
        answer.body = std::move(body);
        return answer;
    }
};

}  // namespace

std::optional<std::string> base_url_problem(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return "an upstream URL must begin with http:// or https://: " + std::string(url);
    // A header line or a second request must not be smuggled in through the address.
    if (url.find_first_of(" \r\n\t") != std::string_view::npos)
        return std::string("an upstream URL must not contain spaces or line breaks");
    return std::nullopt;
}

// The path has to bring its own leading slash: a base ending in "/v1//" and the path
// "/audio/transcriptions" join as "/v1/audio/transcriptions".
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
    Transfer transfer;
    if (!transfer.easy) return tl::unexpected(std::string(kNoLibcurl));
    transfer.configure(upstream, path, content_type, time_limit);
    transfer.post(body);
    return transfer.perform();
}

tl::expected<UpstreamAnswer, std::string> post_form_to_upstream(const Upstream& upstream,
                                                                std::string_view path,
                                                                const UploadedForm& form,
                                                                std::chrono::seconds time_limit) {
    Transfer transfer;
    if (!transfer.easy) return tl::unexpected(std::string(kNoLibcurl));
    // No content type is given, because libcurl must write the multipart one itself, with the
    // boundary it chooses.
    transfer.configure(upstream, path, {}, time_limit);
    CURL* easy = transfer.easy.get();
    // libcurl reads the form during the transfer, so it has to live until perform() returns.
    Mime mime(curl_mime_init(easy));
    if (form.file) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, "file");
        if (curl_mime_filedata(part, form.file->stored.path().c_str()) != CURLE_OK)
            return tl::unexpected(std::string("the upload could not be read back"));
        // Must follow curl_mime_filedata(), which sets the part's file name to that of the scratch
        // file; this puts the client's name back.
        curl_mime_filename(part, form.file->file_name.c_str());
        if (!form.file->content_type.empty()) curl_mime_type(part, form.file->content_type.c_str());
    }
    for (const auto& [name, value] : form.fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        // A form without a "model" field goes out without one, even when the upstream names its
        // own.
        const std::string& sent = name == "model" && upstream.model ? *upstream.model : value;
        curl_mime_data(part, sent.data(), sent.size());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.get());
    return transfer.perform();
}

std::unique_ptr<UpstreamStream> UpstreamStream::post(const Upstream& upstream,
                                                     std::string_view path,
                                                     std::string_view content_type,
                                                     std::string body,
                                                     std::chrono::seconds time_limit) {
    std::unique_ptr<UpstreamStream> stream(new UpstreamStream());
    // The body must be in place before the thread starts, since the transfer reads it from this
    // member without a copy.
    stream->m_body = std::move(body);
    // The thread gets its own copies of the upstream and the strings, so the caller's may go as
    // soon as this returns.
    stream->m_thread = std::jthread(&UpstreamStream::run, stream.get(), upstream, std::string(path),
                                    std::string(content_type), time_limit);
    return stream;
}

// The flag has to be set before the members go. m_thread is declared last and so destroyed first:
// it joins the transfer, which ends at its next callback, while the mutex and the queue still
// exist.
UpstreamStream::~UpstreamStream() {
    m_abandoned = true;
}

void UpstreamStream::run(const Upstream& upstream, std::string path, std::string content_type,
                         std::chrono::seconds time_limit) {
    Transfer transfer;
    // Stands when no handle could be made, so that the end of the method records a failure in that
    // case too.
    CURLcode code = CURLE_FAILED_INIT;
    if (transfer.easy) {
        transfer.configure(upstream, path, content_type, time_limit);
        transfer.post(m_body);
        // receive() needs the handle to read the status and content type.
        CURL* easy = m_easy = transfer.easy.get();
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Also called while the upstream is silent, so that an abandoned request ends soon.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        code = curl_easy_perform(easy);
    }
    // The outcome is stored under one lock together with the finished flag, so a waiting reader
    // that sees the end also sees its reason. An answer without a body, such as a 204, has not
    // called receive(), and its head is taken here.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    if (code != CURLE_OK)
        m_failure = transfer.easy ? transfer.explanation(code) : std::string(kNoLibcurl);
    else if (!m_head)
        m_head = answer_head(transfer.easy.get());
    m_changed.notify_all();
}

std::size_t UpstreamStream::receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& stream = *static_cast<UpstreamStream*>(self);
    // Returning 0 for a piece that has bytes makes libcurl stop the transfer.
    if (stream.m_abandoned) return 0;
    std::lock_guard lock(stream.m_mutex);
    // The head has been read once the body begins.
    if (!stream.m_head) stream.m_head = answer_head(stream.m_easy);
    // The data is copied, because libcurl's buffer is valid only during the call. Pieces wait in
    // the queue until next() takes them.
    stream.m_pieces.emplace_back(data, size * count);
    stream.m_changed.notify_all();
    return size * count;
}

// A result other than 0 makes libcurl abort the transfer.
int UpstreamStream::progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<UpstreamStream*>(self)->m_abandoned ? 1 : 0;
}

tl::expected<UpstreamAnswer, std::string> UpstreamStream::head() {
    std::unique_lock lock(m_mutex);
    // The head is there from the first piece of the body on, so this need not wait for the end. A
    // transfer that breaks before that piece leaves no head, and its failure is returned instead.
    m_changed.wait(lock, [this] { return m_head || m_finished; });
    if (m_head) return *m_head;
    return tl::unexpected(m_failure.value_or(std::string("the upstream gave no answer")));
}

std::optional<std::string> UpstreamStream::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pieces.empty() || m_finished; });
    // Pieces that came before a failure are still handed out; the end shows only when the queue is
    // empty and the transfer has finished.
    if (m_pieces.empty()) return std::nullopt;
    std::string piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    return piece;
}

// Before the end this is empty as well, so an early call cannot tell a whole body from one still
// arriving.
std::optional<std::string> UpstreamStream::failure() {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

}  // namespace taliro::cloud_local
