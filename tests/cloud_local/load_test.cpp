#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "cloud_local/service_fixture.hpp"
#include "platform/child_process.hpp"
#include "support/raw_request.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using testing::bearer;
using testing::RunningService;

TEST(LoadTest, AChunkedUploadIsCountedAsItArrivesAndStoppedAtTheLimit) {
    RunningService service(ServiceSettings{.max_upload_bytes = 64 * 1024});
    const std::string key = service.register_account();
    const std::string boundary = "chunked-boundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"a.wav\"\r\n\r\n" +
                             std::string(200 * 1024, 'a') + "\r\n--" + boundary + "--\r\n";
    std::string chunked;
    for (std::size_t at = 0; at < body.size(); at += 8192) {
        const std::string piece = body.substr(at, 8192);
        chunked += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    taliro::testing::RawRequest request(
        service.port(),
        "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
            key + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
    EXPECT_EQ(request.status_line(), "HTTP/1.1 413 Payload Too Large");
    request.close();
    EXPECT_EQ(service.me(key)["spend_display_eur"], 0.0);
    EXPECT_TRUE(taliro::testing::file_names_in(service.scratch_dir()).empty());
}

// The length of the queue of connections that the listening socket at `port` keeps, as the
// kernel reports it.
int listen_queue(int port) {
    auto listed = run_process({.argv = {"ss", "-ltnH", fmt::format("sport = :{}", port)}});
    if (!listed || !listed->succeeded()) return -1;
    std::istringstream fields(listed->stdout_data);
    std::string state;
    int waiting = 0;
    int queue = -1;
    fields >> state >> waiting >> queue;
    return queue;
}

TEST(LoadTest, ABurstOfThreeHundredConnectionsIsServedWithoutAReset) {
    RunningService service;
    // Connections the service has not yet taken wait in the kernel's queue, which must hold a
    // whole burst: a full one refuses the rest.
    EXPECT_GE(listen_queue(service.port()), 300);
    std::atomic<int> answered{0};
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < 300; ++i)
            clients.emplace_back([&] {
                taliro::testing::RawRequest request(
                    service.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                if (request.status_line() == "HTTP/1.1 404 Not Found") ++answered;
            });
    }
    EXPECT_EQ(answered, 300);
}

// Whether the service still holds a connection open, without waiting for it.
bool still_open(int socket) {
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
}

TEST(LoadTest, SlowUploadsDoNotStarveShortCalls) {
    RunningService service;
    const std::string key = service.register_account();
    // More uploads that send their header and a little of their body, and then wait, than the
    // HTTP library's default number of workers.
    std::vector<std::unique_ptr<taliro::testing::RawRequest>> slow;
    slow.reserve(24);
    for (int i = 0; i < 24; ++i)
        slow.push_back(std::make_unique<taliro::testing::RawRequest>(
            service.port(), taliro::testing::slow_upload_start(key)));
    EXPECT_TRUE(service.me(key).is_object());
    // Answered while every slow upload is still held, not once they had timed out.
    for (const auto& upload : slow) EXPECT_TRUE(still_open(upload->socket()));
}

}  // namespace
}  // namespace taliro::cloud_local
