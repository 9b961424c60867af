#include "support/raw_request.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace taliro::testing {

RawRequest::RawRequest(int port, const std::string& request) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A service that never answers fails the test rather than holding it until CTest's limit.
    const timeval answer_limit{.tv_sec = 120, .tv_usec = 0};
    const bool connected =
        m_socket >= 0 &&
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &answer_limit, sizeof answer_limit) == 0 &&
        ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected && send(request)) return;
    // A constructor that throws gets no destructor.
    close();
    throw std::runtime_error("cannot send a request to 127.0.0.1:" + std::to_string(port));
}

bool RawRequest::send(const std::string& more) const {
    for (std::size_t sent = 0; sent < more.size();) {
        // send may take only part of the data, so the loop goes on from what was accepted.
        // MSG_NOSIGNAL turns a connection closed by the service into an error instead of a SIGPIPE
        // that would end the test program.
        const ssize_t n = ::send(m_socket, more.data() + sent, more.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

RawRequest::~RawRequest() {
    close();
}

std::string RawRequest::status_line() const {
    std::string head;
    char c = 0;
    // Reading a byte at a time stops exactly behind the blank line, leaving the body in the socket
    // for rest().
    while (!head.ends_with("\r\n\r\n")) {
        if (const ssize_t n = ::recv(m_socket, &c, 1, 0); n != 1)
            throw std::runtime_error(n < 0 && errno == EAGAIN
                                         ? "no answer's header came within two minutes"
                                         : "the connection ended before the answer's header");
        head.push_back(c);
    }
    return head.substr(0, head.find("\r\n"));
}

std::string RawRequest::rest() const {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    // Reads until the service closes the connection. The two-minute limit applies to each wait,
    // not to the whole answer.
    while ((n = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    // Errors other than the time limit, such as a reset connection, count as the end, and what
    // arrived before is returned.
    if (n < 0 && errno == EAGAIN)
        throw std::runtime_error(
            "the service kept the connection open for two minutes without a word");
    return out;
}

void RawRequest::close() {
    if (m_socket >= 0) ::close(m_socket);
    // Makes a second close() do nothing.
    m_socket = -1;
}

// Announces 100000 bytes but carries only the five of `--b\r\n`, so the service is left waiting
// for the rest of the body.
std::string slow_upload_start(const std::string& key) {
    return "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           key +
           "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
           "100000\r\n\r\n--b\r\n";
}

std::string transcription_request(const std::string& key, const std::string& audio,
                                  const std::vector<std::pair<std::string, std::string>>& fields) {
    // Must not occur in the audio or the field values, or the body would be split there.
    const std::string boundary = "raw-request-boundary";
    const auto field = [&](const std::string& name, const std::string& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = field("model", "transcribing");
    for (const auto& [name, value] : fields) body += field(name, value);
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"speech.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
            audio + "\r\n--" + boundary + "--\r\n";
    // Content-Length counts the body alone, so the body has to be complete before the header is
    // written.
    return "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           key + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace taliro::testing
