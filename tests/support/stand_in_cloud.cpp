/*
 * Runs a cpp-httplib server on its own thread and answers from scripts that the test sets by
 * method and path. A request passes the pre-routing handler, which hides multipart types, then
 * reaches Server::handle, which records it, picks the scripted answer, waits as scripted and sends
 * the body whole, cut short or in pieces. The test's thread and the server's threads share the
 * scripts, the recorded requests and two flags under one mutex. Destruction raises the stopping
 * flag first, so that waiting answers let go before the server thread is joined.
 */
#include "support/stand_in_cloud.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace taliro::testing {
namespace {

// cpp-httplib parses multipart bodies into parts and keeps no raw bytes. The stand-in renames a
// multipart content type before the body is read, so that the body is kept as it came, and
// restores the original name when it records the request.
constexpr const char* kOriginalContentType = "X-Stand-In-Original-Content-Type";

// Request "headers" that cpp-httplib adds about the connection itself.
bool is_connection_note(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    // "/v1/models?limit=5" gives the path "/v1/models" and the query "limit=5". Without a "?",
    // find answers npos and substr takes the whole target as the path.
    const auto question = request.target.find('?');
    recorded.path = request.target.substr(0, question);
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        if (is_connection_note(name) || lower(name) == lower(kOriginalContentType)) continue;
        recorded.headers.emplace(lower(name), value);
    }
    // Up to here "content-type" holds the replacement set by the pre-routing handler. It must be
    // erased first, because emplace on a multimap would add a second value beside it.
    if (request.has_header(kOriginalContentType)) {
        recorded.headers.erase("content-type");
        recorded.headers.emplace("content-type", request.get_header_value(kOriginalContentType));
    }
    recorded.body = request.body;
    return recorded;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const auto found = headers.find(lower(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

// What the handlers and the test's thread share: `mutex` guards the flags, routes and requests.
// One condition variable serves both flags, so each wait names in its predicate the flags it cares
// about.
struct StandInCloud::Server {
    httplib::Server http;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    bool released = false;
    std::map<std::pair<std::string, std::string>, std::deque<StandInAnswer>> routes;
    std::vector<RecordedRequest> requests;

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded = record(request);
        StandInAnswer answer{404, "text/plain",
                             "no route for " + recorded.method + " " + recorded.path};
        {
            std::unique_lock lock(mutex);
            // Recorded before any waiting, so a test can see a request arrive while its answer is
            // still delayed or held.
            requests.push_back(recorded);
            const auto route = routes.find({recorded.method, recorded.path});
            if (route != routes.end()) {
                // The answer is copied before the pop, and the last one stays: a script of A, B
                // answers A, B, B and so on. front() is valid because route() refuses an empty
                // script.
                answer = route->second.front();
                if (route->second.size() > 1) route->second.pop_front();
            }
            // Waiting releases the mutex, so other requests are handled meanwhile. A zero delay
            // passes straight through, and release_held() does not shorten a delay.
            stopping_changed.wait_for(lock, answer.delay, [this] { return stopping; });
            // This wait has no time limit: it ends through release_held() or the destructor.
            if (answer.held) stopping_changed.wait(lock, [this] { return stopping || released; });
        }
        response.status = answer.status;
        // Pieces take precedence: when there are some, `body` and `cut_after` are not used.
        if (!answer.pieces.empty()) return stream(answer, response);
        if (!answer.cut_after) {
            response.set_content(answer.body, answer.content_type.c_str());
            return;
        }
        // With the body "abcdef" and `cut_after` 2, a length of 6 is announced and "ab" is sent.
        // The lambda keeps its own copy, since the provider runs after handle() has returned and
        // `answer` is gone.
        const std::string sent = answer.body.substr(0, *answer.cut_after);
        response.set_content_provider(
            answer.body.size(), answer.content_type,
            [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < sent.size()) sink.write(sent.data() + offset, sent.size() - offset);
                return false;  // closes the connection with the rest of the body unsent
            });
    }

    void stream(const StandInAnswer& answer, httplib::Response& response) {
        response.set_chunked_content_provider(
            answer.content_type,
            [this, answer, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                if (next > 0) {
                    std::unique_lock lock(mutex);
                    if (stopping_changed.wait_for(lock, answer.piece_gap,
                                                  [this] { return stopping; }))
                        return false;
                }
                const std::string& piece = answer.pieces[next++];
                if (!sink.write(piece.data(), piece.size())) return false;  // the client left
                if (next < answer.pieces.size()) return true;
                // Returning false without sink.done() leaves out the final empty chunk, so the
                // client can tell that the body is incomplete.
                if (answer.break_off) return false;
                sink.done();
                return true;
            });
    }
};

StandInCloud::StandInCloud() : m_server(std::make_unique<Server>()) {
    Server& server = *m_server;
    // In seconds: how long an idle connection may occupy a server thread while it waits for
    // another request.
    server.http.set_keep_alive_timeout(1);
    server.http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const std::string type = request.get_header_value("Content-Type");
        // rfind from position 0 is a prefix test, needed because a boundary parameter follows the
        // type. `type` is kept whole, so the recorded header still has its boundary.
        if (lower(type).rfind("multipart/form-data", 0) == 0) {
            // The request object is the server's own, not const; only its view here is.
            auto& writable = const_cast<httplib::Request&>(request);
            writable.headers.erase("Content-Type");
            writable.headers.emplace("Content-Type", "application/octet-stream");
            writable.headers.emplace(kOriginalContentType, type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [&server](const httplib::Request& request, httplib::Response& response) {
        server.handle(request, response);
    };
    server.http.Get(".*", handler);
    server.http.Post(".*", handler);
    server.http.Put(".*", handler);
    server.http.Patch(".*", handler);
    server.http.Delete(".*", handler);

    // Binding before the thread starts makes the port known to base_url() and lets a failure throw
    // here, while there is no thread to join.
    server.port = server.http.bind_to_any_port("127.0.0.1");
    if (server.port <= 0) throw std::runtime_error("the stand-in cloud cannot bind 127.0.0.1");
    server.thread = std::thread([&server] { server.http.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so wait for it.
    while (!server.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandInCloud::~StandInCloud() {
    {
        // The flag changes under the mutex so that a handler between checking its predicate and
        // going to sleep cannot miss the notification.
        std::lock_guard lock(m_server->mutex);
        m_server->stopping = true;
    }
    m_server->stopping_changed.notify_all();
    m_server->http.stop();
    m_server->thread.join();
}

std::string StandInCloud::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_server->port);
}

void StandInCloud::route(std::string method, std::string path, std::vector<StandInAnswer> answers) {
    if (answers.empty()) throw std::invalid_argument("a route needs at least one answer");
    std::lock_guard lock(m_server->mutex);
    // Replaces any earlier script for the same method and path, including answers not yet given.
    m_server->routes[{std::move(method), std::move(path)}] =
        std::deque<StandInAnswer>(answers.begin(), answers.end());
}

void StandInCloud::route(std::string method, std::string path, StandInAnswer answer) {
    route(std::move(method), std::move(path), std::vector<StandInAnswer>{std::move(answer)});
}

void StandInCloud::release_held() {
    {
        std::lock_guard lock(m_server->mutex);
        m_server->released = true;
    }
    m_server->stopping_changed.notify_all();
}

std::vector<RecordedRequest> StandInCloud::requests() const {
    std::lock_guard lock(m_server->mutex);
    return m_server->requests;
}

}  // namespace taliro::testing
