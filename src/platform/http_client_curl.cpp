/*
 * Sends HTTP requests through one reused libcurl handle and turns each outcome into a response or
 * a staged failure. send() and send_streamed() both end in perform(), which resets the handle,
 * sets the options, runs the transfer and decodes the collected body. During the transfer libcurl
 * calls take_body() with arriving data and, for streamed requests, ask_to_stop() to learn whether
 * to go on. The header list, the form and the body target are locals of perform() that libcurl
 * reaches through plain pointers, so they must live until the transfer returns.
 */
#include <curl/curl.h>

#include <array>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "platform/c_handle.hpp"
#include "platform/http_client.hpp"
#include "platform/text_decoding.hpp"

namespace taliro {
namespace {

using CurlEasy = CHandle<CURL, curl_easy_cleanup>;
using CurlMime = CHandle<curl_mime, curl_mime_free>;
using CurlHeaders = CHandle<curl_slist, curl_slist_free_all>;

// libcurl's global set-up is not safe to race with the first easy handle; a function-local
// static runs it exactly once.
CURLcode global_init() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

tl::unexpected<HttpFailure> transfer_failure(std::string text) {
    return tl::unexpected(HttpFailure{HttpFailure::Stage::Transfer, std::move(text)});
}

// Header values may not carry control characters: a line break in a token taken from outside
// would otherwise add headers of its own to the request.
bool is_header_safe(std::string_view value) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative,
    // compare below 0x20 and be refused.
    for (const unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// Where the body goes: collected whole, or handed to a stream's receiver while the answer is a
// successful event stream.
struct BodyTarget {
    CURL* curl;
    std::string body;
    const StreamReceiver* receiver = nullptr;

    // Evaluated for each piece, because the status and type are known only once the answer's
    // headers are in, which is the case when body data arrives. The prefix test also accepts a
    // type with parameters, such as "text/event-stream; charset=utf-8".
    bool streams() const {
        if (receiver == nullptr) return false;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        const char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        return status >= 200 && status <= 299 && type != nullptr &&
               std::string_view(type).starts_with("text/event-stream");
    }
};

// An exception must not travel through libcurl's C frames, so one thrown by the receiver or by a
// failed allocation is caught here and turned into a short count.
size_t take_body(char* data, size_t size, size_t count, void* target) {
    auto& to = *static_cast<BodyTarget*>(target);
    try {
        if (to.streams())
            to.receiver->piece(std::string_view(data, size * count));
        else
            to.body.append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;  // libcurl then ends the transfer with a write error
    }
}

// A nonzero result makes curl_easy_perform() return CURLE_ABORTED_BY_CALLBACK, which perform()
// reports as Stopped. A stop() that throws counts as a request to stop.
int ask_to_stop(void* receiver, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    try {
        return static_cast<const StreamReceiver*>(receiver)->stop() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

// Sets options on one handle and remembers the first one that failed.
class Options {
  public:
    explicit Options(CURL* curl) : m_curl(curl) {}
    // curl_easy_setopt() is variadic and cannot convert its argument, so T must be exactly the
    // type the option expects. That is why callers write 1L and cast to long, curl_off_t or void*.
    template <typename T>
    void set(CURLoption option, T value) {
        const CURLcode result = curl_easy_setopt(m_curl, option, value);
        if (m_first_error == CURLE_OK) m_first_error = result;
    }
    CURLcode first_error() const { return m_first_error; }

  private:
    CURL* m_curl;
    CURLcode m_first_error = CURLE_OK;
};

bool append_header(CurlHeaders& headers, const std::string& line) {
    // libcurl returns the head of the list, which is the same node when the list was not empty.
    // The old pointer is therefore released without freeing before the result is stored. On
    // failure the list is unchanged and still owned by `headers`.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
}

// Adds the parts in order and stops at the first libcurl error, naming the part it concerns; the
// half-built form is then freed by its handle.
tl::expected<CurlMime, HttpFailure> build_form(CURL* curl, const FormBody& form) {
    CurlMime mime(curl_mime_init(curl));
    if (!mime) return tl::unexpected(HttpFailure{HttpFailure::Stage::Form, "out of memory"});
    for (const FormPart& part : form.parts) {
        curl_mimepart* added = curl_mime_addpart(mime.get());
        const std::string& name =
            std::visit([](const auto& p) -> const std::string& { return p.name; }, part);
        CURLcode result =
            added == nullptr ? CURLE_OUT_OF_MEMORY : curl_mime_name(added, name.c_str());
        if (result == CURLE_OK) {
            if (const auto* text = std::get_if<TextPart>(&part)) {
                result = curl_mime_data(added, text->value.data(), text->value.size());
            } else {
                const auto& file = std::get<FilePart>(part);
                // This call also sets the part's file name to the last component of the path, so
                // the wanted name has to be set after it. The content itself is read only during
                // the transfer.
                result = curl_mime_filedata(added, file.path.c_str());
                if (result == CURLE_OK) result = curl_mime_filename(added, file.file_name.c_str());
                if (result == CURLE_OK) result = curl_mime_type(added, file.content_type.c_str());
            }
        }
        if (result != CURLE_OK)
            return tl::unexpected(HttpFailure{
                HttpFailure::Stage::Form, "part \"" + name + "\": " + curl_easy_strerror(result)});
    }
    return mime;
}

}  // namespace

// Held by pointer, so that libcurl stays out of the header and the error buffer keeps its address
// when the client is moved.
struct HttpClient::Handle {
    CurlEasy curl;
    std::array<char, CURL_ERROR_SIZE> error{};
};

tl::expected<HttpClient, std::string> HttpClient::create(std::chrono::milliseconds total_timeout) {
    if (const CURLcode result = global_init(); result != CURLE_OK)
        return tl::unexpected(std::string(curl_easy_strerror(result)));
    auto handle = std::make_unique<Handle>();
    handle->curl.reset(curl_easy_init());
    if (!handle->curl) return tl::unexpected(std::string("libcurl could not create a handle"));
    return HttpClient(std::move(handle), total_timeout);
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle, std::chrono::milliseconds total_timeout)
    : m_handle(std::move(handle)), m_total_timeout(total_timeout) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// The null receiver selects the total time limit and has every answer collected whole.
tl::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
    return perform(request, nullptr);
}

tl::expected<HttpResponse, HttpFailure> HttpClient::send_streamed(const HttpRequest& request,
                                                                  const StreamReceiver& receiver) {
    return perform(request, &receiver);
}

tl::expected<HttpResponse, HttpFailure> HttpClient::perform(const HttpRequest& request,
                                                            const StreamReceiver* receiver) {
    CURL* curl = m_handle->curl.get();
    // Drops the previous request's options, whose pointers led to locals that are gone by now.
    // Live connections survive a reset and can be used again.
    curl_easy_reset(curl);
    // Emptied so that a failure without a detailed message is recognised below and falls back to
    // the general text for its code.
    m_handle->error.fill('\0');
    BodyTarget target{.curl = curl, .body = {}, .receiver = receiver};
    CurlHeaders headers;
    CurlMime mime;

    Options options(curl);
    options.set(CURLOPT_ERRORBUFFER, m_handle->error.data());
    options.set(CURLOPT_URL, request.url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Time limits must not rely on signals: requests run on many threads at once.
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_WRITEFUNCTION, take_body);
    options.set(CURLOPT_WRITEDATA, static_cast<void*>(&target));
    if (receiver == nullptr) {
        options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(m_total_timeout.count()));
    } else {
        options.set(CURLOPT_XFERINFOFUNCTION, ask_to_stop);
        options.set(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(receiver)));
        // Progress reports are off by default, and ask_to_stop() would not be called without this.
        options.set(CURLOPT_NOPROGRESS, 0L);
    }

    // Without this libcurl may pause a large upload for a second waiting for "100 Continue".
    bool headers_ok = append_header(headers, "Expect:");
    if (request.bearer_token) {
        if (!is_header_safe(*request.bearer_token))
            return transfer_failure("the bearer token contains a control character");
        headers_ok =
            headers_ok && append_header(headers, "Authorization: Bearer " + *request.bearer_token);
    }

    if (request.method == HttpMethod::Get) {
        if (!std::holds_alternative<std::monostate>(request.body))
            return transfer_failure("a GET request cannot carry a body");
        options.set(CURLOPT_HTTPGET, 1L);
    } else if (const auto* json = std::get_if<JsonBody>(&request.body)) {
        headers_ok = headers_ok && append_header(headers, "Content-Type: application/json");
        // The explicit size lets the text contain zero bytes. libcurl does not copy the text given
        // as POSTFIELDS, so the request must stay unchanged until the transfer ends.
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json->text.size()));
        options.set(CURLOPT_POSTFIELDS, json->text.data());
    } else if (const auto* form = std::get_if<FormBody>(&request.body)) {
        // Stored in the outer variable because libcurl needs the form until the transfer is over,
        // beyond the end of this branch.
        TALIRO_TRY(mime, build_form(curl, *form));
        options.set(CURLOPT_MIMEPOST, mime.get());
    } else {
        // An empty POST: libcurl would otherwise label it as a url-encoded form.
        headers_ok = headers_ok && append_header(headers, "Content-Type:");
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        options.set(CURLOPT_POSTFIELDS, "");
    }
    if (!headers_ok) return transfer_failure("out of memory");
    options.set(CURLOPT_HTTPHEADER, headers.get());
    // One check covers all the options set above, so no request goes out when, for instance, the
    // protocol limit or the certificate checks could not be set.
    if (options.first_error() != CURLE_OK)
        return transfer_failure(curl_easy_strerror(options.first_error()));

    // A status such as 404 or 500 still gives CURLE_OK, since CURLOPT_FAILONERROR is not set, and
    // so reaches the caller as a response.
    if (const CURLcode result = curl_easy_perform(curl); result != CURLE_OK) {
        if (result == CURLE_ABORTED_BY_CALLBACK)
            return tl::unexpected(HttpFailure{HttpFailure::Stage::Stopped, "stopped"});
        const std::string detail = m_handle->error.data();
        return transfer_failure(detail.empty() ? curl_easy_strerror(result) : detail);
    }

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<std::uint16_t>(status);
    const char* content_type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    // libcurl owns the string behind this pointer, so it is copied into the response.
    if (content_type != nullptr) response.content_type = content_type;
    const auto charset = charset_of(response.content_type);
    response.text = charset ? decode_to_utf8(target.body, *charset) : to_valid_utf8(target.body);
    return response;
}

}  // namespace taliro
