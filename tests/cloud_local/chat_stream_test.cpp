/*
 * Tests streamed chat answers from the client's side: their events, their charge and their HTTP
 * framing. Some tests let the service write its own summary; others put a scripted upstream behind
 * it, which sends one event and then waits for the test to release the rest. That pause lets a
 * test act while an answer is under way. Charges are read back from the account, so tests that
 * compare them register a fresh one for each chat. The framing test reads the socket directly,
 * because an HTTP client would hide the chunks.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cloud_local/service_fixture.hpp"
#include "cloud_local/tariff.hpp"
#include "support/raw_request.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;
using testing::bearer;
using testing::RunningService;

// 27 characters of prompt: "Be brief." and "Summarise: we met.".
const json kChat = json::parse(
    R"({"model":"m","max_tokens":100,"messages":[{"role":"system","content":"Be brief."},)"
    R"({"role":"user","content":"Summarise: we met."}]})");
// 9 characters of system prompt and 18 of user prompt; the expected charges below start from this
// sum.
constexpr std::size_t kPromptCharacters = 27;

// Takes the body by value, so the shared kChat stays a plain request.
std::string streamed(json body, bool with_usage = false) {
    body["stream"] = true;
    if (with_usage) body["stream_options"] = {{"include_usage", true}};
    return body.dump();
}

// The events of an SSE body, each without its blank line.
std::vector<std::string> events_of(const std::string& body) {
    std::vector<std::string> events;
    for (std::size_t at = 0; at < body.size();) {
        // Text after the last blank line still counts as an event: with no "\n\n" left, substr
        // takes the rest and the loop ends. "a\n\nb" gives "a" and "b", while "a\n\n" gives just
        // "a".
        const auto end = body.find("\n\n", at);
        events.push_back(body.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? body.size() : end + 2;
    }
    return events;
}

// What the account has been charged for, in characters: the chat tariff is one micro-euro each.
std::size_t charged_characters(const RunningService& service, const std::string& key) {
    // Adding 0.5 before the cast rounds to the nearest whole number; a product of 43.9999 would
    // otherwise be cut to 43.
    return static_cast<std::size_t>(
        service.me(key)["spend_display_eur"].get<double>() * kMicrosPerEuro + 0.5);
}

TEST(ChatStreamTest, TheLocalSummaryStreamsAsChunksEndingWithDoneAndCostsWhatItsPlainAnswerCosts) {
    RunningService service;
    // The plain answer gets its own account, so its charge can be compared with that of each
    // streamed one.
    const std::string plain_key = service.register_account();
    auto plain = service.client().Post("/v1/chat/completions", bearer(plain_key), kChat.dump(),
                                       "application/json");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->status, 200) << plain->body;
    const std::string summary = json::parse(plain->body)["choices"][0]["message"]["content"];

    for (const bool with_usage : {false, true}) {
        const std::string key = service.register_account();
        auto stream = service.client().Post("/v1/chat/completions", bearer(key),
                                            streamed(kChat, with_usage), "application/json");
        ASSERT_TRUE(stream);
        ASSERT_EQ(stream->status, 200) << stream->body;
        EXPECT_TRUE(stream->get_header_value("Content-Type").starts_with("text/event-stream"));
        const auto events = events_of(stream->body);
        // Three events mean at least two JSON chunks before the closing [DONE], so the summary and
        // its ending did not come as a single chunk.
        ASSERT_GE(events.size(), 3u) << stream->body;
        EXPECT_EQ(events.back(), "data: [DONE]");
        std::string content;
        std::optional<json> usage;
        std::string finish_reason;
        // Stops one short of the end, since [DONE] is not JSON and would make the parse throw.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            ASSERT_TRUE(events[i].starts_with("data: ")) << events[i];
            const json chunk = json::parse(events[i].substr(6));
            EXPECT_EQ(chunk["object"], "chat.completion.chunk");
            // A chunk may carry a null usage; just a filled one counts, so the check below can
            // tell whether usage was asked for.
            if (chunk.contains("usage") && !chunk["usage"].is_null()) usage = chunk["usage"];
            for (const auto& choice : chunk["choices"]) {
                content += choice["delta"].value("content", "");
                if (choice["finish_reason"].is_string()) finish_reason = choice["finish_reason"];
            }
        }
        EXPECT_EQ(content, summary);
        EXPECT_EQ(finish_reason, "stop");
        EXPECT_EQ(usage.has_value(), with_usage) << stream->body;
        if (usage) {
            EXPECT_GT((*usage)["completion_tokens"].get<int>(), 0);
        }
        // Asking for usage must not change the price: both streams cost as much as the plain
        // answer.
        EXPECT_EQ(charged_characters(service, key), charged_characters(service, plain_key));
    }
}

// An OpenAI-compatible upstream that streams its answer: the first event, then, once released,
// the others, each written as a chunk of its own.
class StreamingUpstream {
  public:
    explicit StreamingUpstream(std::vector<std::string> events) : m_events(std::move(events)) {
        m_server.Post(
            "/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
                response.set_chunked_content_provider(
                    "text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
                        for (std::size_t i = 0; i < m_events.size(); ++i) {
                            // Event 0 goes out at once and the wait comes before event 1, so a
                            // test can react to the first event while the answer is still open.
                            if (i == 1) wait_until_released();
                            // A failed write means the reader has gone. Returning false ends the
                            // answer, and m_written stays below the number of events.
                            if (!sink.write(m_events[i].data(), m_events[i].size())) return false;
                            ++m_written;
                            // The pause spreads the later events out, which gives a client's
                            // leaving time to reach this side before they have all been written.
                            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        sink.done();
                        return true;
                    });
            });
        // Binding comes before the thread starts, so the port is known to base_url() as soon as
        // the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Started in the constructor's body, when the mutex and condition variable declared after
        // m_thread already exist.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Requests are only answered once the accept loop runs.
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StreamingUpstream() {
        // Released first, so that a handler still waiting can finish; otherwise stopping and
        // joining could take up to the minute that its wait lasts.
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_release.notify_all();
    }
    bool released() {
        std::lock_guard lock(m_mutex);
        return m_released;
    }
    std::size_t written() const { return m_written; }

  private:
    void wait_until_released() {
        std::unique_lock lock(m_mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // After a minute the wait ends anyway and the remaining events are sent, so a test that
        // never releases does not hang here.
        m_release.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; });
    }

    std::vector<std::string> m_events;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    // Atomic because the server's thread counts while the test reads it without taking m_mutex.
    std::atomic<std::size_t> m_written{0};
};

// Without a finish reason the field is still present, as JSON null, which is how a chunk in
// mid-answer looks.
std::string delta_event(const json& delta, const json& finish_reason = nullptr) {
    const json chunk = {
        {"id", "up-1"},
        {"object", "chat.completion.chunk"},
        {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish_reason}}}}};
    return "data: " + chunk.dump() + "\n\n";
}

// Posts a streamed chat and reads the answer as it comes; `on_piece` answers whether to read on.
httplib::Result post_stream(const RunningService& service, const std::string& key,
                            const std::function<bool(const std::string&)>& on_piece) {
    httplib::Request request;
    request.method = "POST";
    request.path = "/v1/chat/completions";
    request.headers = bearer(key);
    request.body = streamed(kChat);
    request.set_header("Content-Type", "application/json");
    // When on_piece returns false the client abandons the answer and send() yields an error
    // result. Pieces follow the network reads and may end inside an event, so callers collect them
    // before searching.
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t,
                                   std::uint64_t) { return on_piece(std::string(data, size)); };
    return service.client().send(request);
}

TEST(ChatStreamTest, AnUpstreamStreamIsPassedOnAsItArrivesAndChargedByItsContent) {
    // The first two events carry 17 characters of answer; the comment and the usage are no part
    // of it.
    const std::vector<std::string> events = {
        delta_event({{"role", "assistant"}, {"content", "We met"}}),
        ": still working\n\n",
        delta_event({{"content", " on Friday."}}),
        delta_event(json::object(), "stop"),
        R"(data: {"id":"up-1","object":"chat.completion.chunk","choices":[],"usage":{"prompt_tokens":7,"completion_tokens":4,"total_tokens":11}})"
        "\n\n",
        "data: [DONE]\n\n"};
    StreamingUpstream upstream(events);
    RunningService service(
        ServiceSettings{.chat_upstream = Upstream{upstream.base_url(), "sk-upstream", {}}});
    const std::string key = service.register_account();

    std::string received;
    bool first_came_before_the_rest = false;
    auto result = post_stream(service, key, [&](const std::string& piece) {
        received += piece;
        // The upstream holds its second event until this release, which comes once the first
        // event's text has reached the client. Checking released() keeps later pieces from doing
        // it again.
        if (received.find("We met") != std::string::npos && !upstream.released()) {
            first_came_before_the_rest = true;
            upstream.release();
        }
        return true;
    });
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_TRUE(first_came_before_the_rest) << "the upstream's first event was held back";
    std::string all;
    for (const auto& event : events) all += event;
    // Compared byte for byte: the comment and the usage event must be passed on too, though
    // neither is charged for.
    EXPECT_EQ(received, all);
    // "We met" is 6 characters and " on Friday." is 11, so the charge is 27 + 17 = 44. The token
    // counts in the upstream's usage play no part.
    EXPECT_EQ(charged_characters(service, key), kPromptCharacters + 17);
}

TEST(ChatStreamTest, AStreamCutMidwayIsChargedForWhatWasDeliveredAndStopsTheUpstream) {
    std::vector<std::string> events = {delta_event({{"content", "We met"}})};
    // With 20 ms after each, these 200 events take at least four seconds to send, long enough for
    // the client's leaving to be noticed midway.
    for (int i = 0; i < 200; ++i) events.push_back(delta_event({{"content", " and talked"}}));
    events.push_back("data: [DONE]\n\n");
    StreamingUpstream upstream(events);
    testing::ServiceLog log;
    RunningService service(ServiceSettings{.chat_upstream = Upstream{upstream.base_url(), {}, {}},
                                           .log_line = log.sink()});
    const std::string key = service.register_account();

    std::string received;
    auto result = post_stream(service, key, [&](const std::string& piece) {
        received += piece;
        // Turns false as soon as the first event's text is in, which breaks off the request and
        // makes the result below an error.
        return received.find("We met") == std::string::npos;
    });
    // Released after the client has left, so the service gets further events to pass on to a
    // connection that is gone.
    upstream.release();
    EXPECT_FALSE(result);
    // The charge is read after the request has been logged, when it is settled.
    ASSERT_TRUE(log.wait_for("POST /v1/chat/completions 499"))
        << ::testing::PrintToString(log.lines());
    // The event under way when the client left may have been written before its leaving showed.
    const std::size_t charged = charged_characters(service, key);
    // At least 27 + 6 = 33 characters, for the prompt and "We met"; at most 66, which leaves room
    // for three more events of 11 characters each.
    EXPECT_GE(charged, kPromptCharacters + 6);
    EXPECT_LE(charged, kPromptCharacters + 6 + 3 * 11);
    // Fewer than the 202 scripted events were written, so the upstream was stopped and not read to
    // its end.
    EXPECT_LT(upstream.written(), events.size());
}

// An answer read off the socket as sent: its header, and its body as the chunks of its chunked
// framing, up to and with the zero-length chunk that ends it.
struct ChunkedAnswer {
    // The status line and the headers, each ending in "\n" in place of CR LF; the checks on the
    // head rely on that.
    std::string head;
    std::vector<std::string> chunks;
};

// Reads one chunked answer from `request`'s connection, leaving the connection open; fails the
// test when the connection ends, or nothing comes for a minute, before the answer's end.
ChunkedAnswer read_chunked_answer(const taliro::testing::RawRequest& request) {
    // Holds what has been received but not yet used. Both helpers below refill it, and line() also
    // removes what it returns.
    std::string buffer;
    const auto need = [&](std::size_t bytes) {
        while (buffer.size() < bytes) {
            pollfd ready{.fd = request.socket(), .events = POLLIN, .revents = 0};
            // poll gives 0 when the minute runs out and -1 on an error; both count as nothing
            // having come.
            if (::poll(&ready, 1, 60'000) != 1)
                throw std::runtime_error("nothing came for a minute after: " + buffer);
            char piece[4096];
            const ssize_t n = ::recv(request.socket(), piece, sizeof piece, 0);
            if (n <= 0)
                throw std::runtime_error("the connection ended before the answer did: " + buffer);
            buffer.append(piece, static_cast<std::size_t>(n));
        }
    };
    const auto line = [&] {
        std::size_t end;
        while ((end = buffer.find("\r\n")) == std::string::npos) need(buffer.size() + 1);
        std::string text = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return text;
    };
    ChunkedAnswer answer;
    for (std::string header = line(); !header.empty(); header = line())
        answer.head += header + "\n";
    for (;;) {
        // Chunk sizes are hexadecimal: "1a" announces 26 bytes.
        const std::size_t size = std::stoul(line(), nullptr, 16);
        // The two extra bytes are the CR LF after the data. For the last chunk, "0" and its line
        // end are already consumed, so these two are the blank line that closes the body.
        need(size + 2);
        answer.chunks.push_back(buffer.substr(0, size));
        if (buffer.compare(size, 2, "\r\n") != 0)
            throw std::runtime_error("a chunk does not end with CR LF: " + buffer);
        buffer.erase(0, size + 2);
        // Leaves after the empty chunk has been stored and its CR LF checked, so the last entry in
        // chunks is the empty one.
        if (size == 0) break;
    }
    // Looks at bytes already received and does not wait for more, as the connection may still be
    // open.
    if (!buffer.empty()) throw std::runtime_error("bytes after the answer's end: " + buffer);
    return answer;
}

// An HTTP client knows a chunked body has ended by its zero-length chunk and the blank line
// after it; one that ends otherwise is cut short for the client. The client is also told that the
// connection ends with the answer: node-fetch on Debian's Node.js 18 takes a streamed answer on a
// connection kept for the next request as cut short.
TEST(ChatStreamTest, AStreamedAnswerEndsItsChunkedBodyAndItsConnection) {
    RunningService service;
    const std::string key = service.register_account();
    const std::string body = streamed(kChat, true);
    taliro::testing::RawRequest connection(
        service.port(),
        "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
            key + "\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    const ChunkedAnswer answer = read_chunked_answer(connection);
    EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 200 OK\n")) << answer.head;
    EXPECT_NE(answer.head.find("Transfer-Encoding: chunked\n"), std::string::npos) << answer.head;
    EXPECT_NE(answer.head.find("Connection: close\n"), std::string::npos) << answer.head;
    // Guards the index below: size() - 2 would wrap around with fewer than two chunks.
    ASSERT_GE(answer.chunks.size(), 2u);
    EXPECT_TRUE(answer.chunks[answer.chunks.size() - 2].ends_with("data: [DONE]\n\n"));
    EXPECT_EQ(answer.chunks.back(), "");
}

TEST(ChatStreamTest, TranscriptionRefusesStreamingWithAClearError) {
    RunningService service;
    const std::string key = service.register_account();
    // "RIFF" alone is no complete recording, so an error naming "stream" shows that the field was
    // refused and not the audio.
    auto result = service.client().Post("/v1/audio/transcriptions", bearer(key),
                                        testing::audio_form("RIFF", {{"stream", "true"}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << result->body;
    const json error = testing::body_json(result)["error"];
    EXPECT_EQ(error["param"], "stream") << result->body;
    EXPECT_NE(error["message"].get<std::string>().find("stream"), std::string::npos);
}

}  // namespace
}  // namespace taliro::cloud_local
