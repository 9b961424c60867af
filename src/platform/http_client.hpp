#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

enum class HttpMethod { Get, Post };

// A multipart/form-data text field.
struct TextPart {
    std::string name;
    std::string value;
};

// A multipart/form-data file field whose content is streamed from disk while the request is sent.
struct FilePart {
    std::string name;
    std::filesystem::path path;
    std::string file_name;  // the filename parameter of the part
    std::string content_type;
};

using FormPart = std::variant<TextPart, FilePart>;

// A body sent with the content type application/json.
struct JsonBody {
    std::string text;
};

// A multipart/form-data body; the parts go out in this order.
struct FormBody {
    std::vector<FormPart> parts;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent as "Authorization: Bearer <token>". Never part of an error text.
    std::optional<std::string> bearer_token;
    // No body (a POST then sends an empty one), a JSON text or a form.
    std::variant<std::monostate, JsonBody, FormBody> body;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string content_type;  // empty when the answer named none
    // The body decoded to UTF-8 with the charset of the content type (UTF-8 when it names none or
    // one that is not known), unreadable bytes replaced.
    std::string text;

    bool is_success() const { return status >= 200 && status <= 299; }
};

// Why a request got no answer.
struct HttpFailure {
    enum class Stage {
        Form,      // a multipart part could not be built (for instance an unreadable file)
        Transfer,  // a bad URL or token, connection, TLS, time limit, or a broken answer
        Stopped,   // a streamed request's receiver asked to stop
    };
    Stage stage;
    std::string text;  // the HTTP library's own explanation
};

// How a streamed answer is handed over while it arrives, and ended early.
struct StreamReceiver {
    // Each piece of the body of a successful (2xx) answer of type text/event-stream, in order, as
    // it arrives; the answer's text then stays empty. Any other answer is collected whole, as
    // send() does.
    std::function<void(std::string_view piece)> piece;
    // Asked at least once a second while the request runs; true ends it at once.
    std::function<bool()> stop;
};

// One HTTP client for one operation: each request it sends has the whole time limit for itself
// (connecting, sending and receiving together). TLS certificates and host names are always
// verified, only http and https are spoken, and redirects are not followed. Not for concurrent
// use; build one per task instead.
class HttpClient {
  public:
    // Fails only when the HTTP library cannot be set up; the text says why.
    static tl::expected<HttpClient, std::string> create(std::chrono::milliseconds total_timeout);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends one request and waits for the whole answer. Any status is an answer.
    tl::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);
    // Sends one request whose answer may arrive over a long time. The client's time limit does
    // not apply: the receiver's stop() decides how long is too long. A stop is a Stopped failure.
    tl::expected<HttpResponse, HttpFailure> send_streamed(const HttpRequest& request,
                                                          const StreamReceiver& receiver);

  private:
    struct Handle;
    HttpClient(std::unique_ptr<Handle> handle, std::chrono::milliseconds total_timeout);
    tl::expected<HttpResponse, HttpFailure> perform(const HttpRequest& request,
                                                    const StreamReceiver* receiver);

    std::unique_ptr<Handle> m_handle;
    std::chrono::milliseconds m_total_timeout;
};

}  // namespace taliro
