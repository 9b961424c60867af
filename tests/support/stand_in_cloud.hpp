#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taliro::testing {

// A base URL at which nothing answers: 127.0.0.1 refuses connections to port 1.
inline constexpr const char* kNoCloud = "http://127.0.0.1:1";

// One scripted answer of the stand-in cloud.
struct StandInAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // How long to wait before answering, for time limits and overlapping calls.
    std::chrono::milliseconds delay{0};
    // When set, the connection closes after this many bytes of the body, though the whole
    // length was announced.
    std::optional<std::size_t> cut_after;
    // When not empty, the body is sent instead as these pieces, chunked, `piece_gap` apart, as a
    // server streams what a model writes.
    std::vector<std::string> pieces;
    std::chrono::milliseconds piece_gap{0};
    // Closes the connection after the last piece without ending the chunked body.
    bool break_off = false;
    // Answers only once release_held() is called, as a service still working on a request.
    bool held = false;
};

// One request as the stand-in received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // as sent, before any "?"
    std::string query;  // as sent, after the "?"; empty when there was none
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;                                 // the raw bytes, multipart bodies included

    // The first value of a header, by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;
};

// An HTTP server on 127.0.0.1 at a free port that stands in for the cloud service: it answers
// each method and path as scripted and records every request. Unscripted routes answer 404.
class StandInCloud {
  public:
    StandInCloud();
    StandInCloud(const StandInCloud&) = delete;
    StandInCloud& operator=(const StandInCloud&) = delete;
    ~StandInCloud();

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;

    // Scripts the answers to a method and path (the query is not matched): the first request
    // gets the first answer, and so on; the last answer repeats.
    void route(std::string method, std::string path, std::vector<StandInAnswer> answers);
    void route(std::string method, std::string path, StandInAnswer answer);

    std::vector<RecordedRequest> requests() const;

    // Lets every held answer go, now and from now on.
    void release_held();

  private:
    struct Server;
    std::unique_ptr<Server> m_server;
};

}  // namespace taliro::testing
