#pragma once

#include <string>
#include <utility>
#include <vector>

namespace taliro::testing {

// An HTTP request written on a socket of the test's own, for tests that leave before the answer
// is complete (an HTTP client library waits for all of it).
class RawRequest {
  public:
    // Connects to 127.0.0.1:`port` and writes `request` whole.
    RawRequest(int port, const std::string& request);
    RawRequest(const RawRequest&) = delete;
    RawRequest& operator=(const RawRequest&) = delete;
    ~RawRequest();

    // Writes more of the request; false once the service has closed the connection.
    bool send(const std::string& more) const;
    // Reads until the end of the answer's header; answers its status line. Both reads throw when
    // nothing comes for two minutes.
    std::string status_line() const;
    // Reads the rest of the answer until the service closes the connection.
    std::string rest() const;
    // Closes the connection, as a client that gives up does.
    void close();
    int socket() const { return m_socket; }

  private:
    int m_socket = -1;
};

// The header and the first line of a 100,000-byte upload to /v1/audio/transcriptions, as a slow
// client sends it before it pauses.
std::string slow_upload_start(const std::string& key);

// A POST of `audio` to /v1/audio/transcriptions with the bearer `key`, as raw bytes; the form
// names the model and holds the given fields besides.
std::string transcription_request(
    const std::string& key, const std::string& audio,
    const std::vector<std::pair<std::string, std::string>>& fields = {});

}  // namespace taliro::testing
